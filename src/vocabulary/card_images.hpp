#pragma once
// Two caches that hang on a card, each at most one row per card: its generated picture
// (vocab_card_images: which file, who drew it, the visual brief and the content fingerprint it
// was made for; storing one also makes it the card's media) and its cached translation
// (vocab_card_translations: valid only for its language and fingerprint). Card content generation
// computes the fingerprints and calls these; both rows go with their card.
//
// Each operation checks one pooled connection out; errors are SQLite's texts. Safe from any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "vocabulary/answer_records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

struct CardImage {
    std::string file;  // a file of the card-media folder
    std::string provider;
    std::string model;
    std::string style;
    std::string brief;  // the VisualBrief as JSON text, kept unparsed
    std::string fingerprint;
    std::int64_t created_at = 0;
};

// The card's current picture: its row, while the card's media is that file with kind "image".
[[nodiscard]] Result<std::optional<CardImage>> get_card_image(const db::DbPool& pool,
                                                              std::string_view card_id);
// In one transaction: the card's media becomes the image (kind "image") and the image row is
// written or overwritten whole. The card's media file before the change; a missing card fails
// with "card not found" and changes nothing.
[[nodiscard]] Result<std::optional<std::string>> store_card_image(const db::DbPool& pool,
                                                                  std::string_view card_id,
                                                                  const CardImage& image);
// Rewrites the brief of the card's current picture when `file` is it; true when it was changed.
[[nodiscard]] Result<bool> set_card_image_brief(const db::DbPool& pool, std::string_view card_id,
                                                std::string_view file, std::string_view brief);

// The cached translation for exactly this language and fingerprint; a payload that does not read
// counts as none.
[[nodiscard]] Result<std::optional<CardTranslation>> cached_card_translation(
    const db::DbPool& pool, std::string_view card_id, std::string_view lang,
    std::string_view fingerprint);
// Stores the translation (its language from the record), replacing the card's previous one.
[[nodiscard]] Result<void> store_card_translation(const db::DbPool& pool, std::string_view card_id,
                                                  std::string_view fingerprint,
                                                  const CardTranslation& translation);

}  // namespace vellumora::vocabulary
