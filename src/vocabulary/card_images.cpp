/*
 * Keeps a card's picture record in step with the card's own media columns, and caches one
 * translation per card. store_card_image writes both tables together; reading the picture or
 * changing its brief then requires that the card still names the same file with kind 'image', so
 * giving the card other media retires the row without deleting it. Translations go to JSON on
 * storing and back through the parser on reading.
 */
#include "vocabulary/card_images.hpp"

#include <algorithm>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

Result<std::optional<CardImage>> get_card_image(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    // The join is the validity test: if the picture row says a.png but the card now names b.png,
    // no row comes back and the card counts as having no picture.
    auto st = TRY(conn->prepare_cached(
        "SELECT i.file, i.provider, i.model, i.style, i.brief, i.fingerprint, i.created_at FROM "
        "vocab_card_images i JOIN vocab_cards c ON c.card_id = i.card_id WHERE i.card_id = ?1 AND "
        "c.media_file = i.file AND c.media_kind = 'image'"));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return std::optional<CardImage>{};
    CardImage image;
    image.file = TRY(st->get_checked_utf8<std::string>(0));
    image.provider = TRY(st->get_checked_utf8<std::string>(1));
    image.model = TRY(st->get_checked_utf8<std::string>(2));
    image.style = TRY(st->get_checked_utf8<std::string>(3));
    image.brief = TRY(st->get_checked_utf8<std::string>(4));
    image.fingerprint = TRY(st->get_checked_utf8<std::string>(5));
    image.created_at = TRY(st->get_checked<std::int64_t>(6));
    return std::optional<CardImage>{std::move(image)};
}

Result<std::optional<std::string>> store_card_image(const db::DbPool& pool,
                                                    std::string_view card_id,
                                                    const CardImage& image) {
    auto conn = TRY(db_conn(pool));
    // The read and both writes share one transaction, so the file name returned is the one this
    // change replaced, with no other writer in between.
    auto tx = TRY(db::Transaction::begin(*conn));
    std::optional<std::string> previous;
    {
        auto st =
            TRY(conn->prepare_cached("SELECT media_file FROM vocab_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        if (!TRY(st->step())) return fail("card not found");
        // The column may be NULL, so an empty result means a card that had no media; a missing
        // card has already failed above.
        previous = TRY(st->get_checked_utf8<std::optional<std::string>>(0));
    }
    TRY(conn->execute(
        "UPDATE vocab_cards SET media_file = ?1, media_kind = 'image' WHERE card_id = ?2",
        image.file, card_id));
    TRY(conn->execute(
        "INSERT INTO vocab_card_images (card_id, file, provider, model, style, brief, "
        "fingerprint, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(card_id) DO "
        "UPDATE SET file = excluded.file, provider = excluded.provider, model = excluded.model, "
        "style = excluded.style, brief = excluded.brief, fingerprint = excluded.fingerprint, "
        "created_at = excluded.created_at",
        card_id, image.file, image.provider, image.model, image.style, image.brief,
        image.fingerprint, image.created_at));
    TRY(tx.commit());
    // When the new file has the same name as the old one, this is the file now in use, so compare
    // the two before removing anything.
    return previous;
}

Result<bool> set_card_image_brief(const db::DbPool& pool, std::string_view card_id,
                                  std::string_view file, std::string_view brief) {
    auto conn = TRY(db_conn(pool));
    // With b.png current, a brief that arrives late for a.png changes no row and gives false. The
    // picture row and the card must both name `file`.
    const auto changed = TRY(conn->execute(
        "UPDATE vocab_card_images SET brief = ?3 WHERE card_id = ?1 AND file = ?2 AND file = "
        "(SELECT media_file FROM vocab_cards WHERE card_id = ?1 AND media_kind = 'image')",
        card_id, file, brief));
    return changed == 1;
}

Result<std::optional<CardTranslation>> cached_card_translation(const db::DbPool& pool,
                                                               std::string_view card_id,
                                                               std::string_view lang,
                                                               std::string_view fingerprint) {
    std::optional<std::string> payload;
    {
        // The connection goes back to the pool before the payload is parsed, which needs no
        // database.
        auto conn = TRY(db_conn(pool));
        auto st = TRY(conn->prepare_cached(
            "SELECT payload FROM vocab_card_translations WHERE card_id = ?1 AND lang = ?2 AND "
            "fingerprint = ?3"));
        TRY(st->bind_all(card_id, lang, fingerprint));
        if (!TRY(st->step())) return std::optional<CardTranslation>{};
        payload = TRY(st->get_checked_utf8<std::string>(0));
    }
    auto translation = parse_card_translation(*payload);
    if (!translation) return std::optional<CardTranslation>{};
    return std::optional<CardTranslation>{std::move(*translation)};
}

Result<void> store_card_translation(const db::DbPool& pool, std::string_view card_id,
                                    std::string_view fingerprint,
                                    const CardTranslation& translation) {
    // Serialized before a connection is taken, so a failure here leaves the previously cached
    // translation as it was.
    const std::string payload = TRY(card_translation_to_json(translation));
    auto conn = TRY(db_conn(pool));
    // The conflict key is the card alone: storing German after French replaces the French row. A
    // later request for French then misses on the language test and does not get German text.
    TRY(conn->execute(
        "INSERT INTO vocab_card_translations (card_id, lang, fingerprint, payload, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(card_id) DO UPDATE SET lang = excluded.lang, "
        "fingerprint = excluded.fingerprint, payload = excluded.payload, created_at = "
        "excluded.created_at",
        card_id, translation.lang, fingerprint, payload, std::max<std::int64_t>(now_ms(), 0)));
    return {};
}

}  // namespace vellumora::vocabulary
