#pragma once
// The card operations the commands share: creating a card from a cue (add_card_core, also the
// extraction's way of making a card with an analysis already proposed) or by hand, editing and
// deleting, rating and previews, the study card and the due list (also the study queue's), the
// counts, media files, decks, and the languages of cards.
//
// Each store step checks its own pooled connection out; no transaction spans the steps unless
// said. Errors are texts (the store's, or the messages named here). Safe from any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "srs/scheduler.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_records.hpp"
#include "vocabulary/command_records.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

class AnalysisWake;

inline constexpr const char* kEmptyTarget = "target_word is empty";

// An analysis handed in with a new card, with the character span of its occurrence.
struct ProposedAnalysis {
    Analysis analysis;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct AddedCard {
    std::string card_id;
    bool created = false;
    std::optional<VocabCard> card;  // the inserted card, when created
};

// A card for `target_word` in the cue `subtitle_id`. "classic" stores no card type; a deck id
// that names no deck (or is blank) is dropped silently. An existing card of that item, word and
// cue comes back with created false and nothing changes. With a proposal the card is stored
// "proposed" (its span taken from the proposal when the word was not found in the cue), else
// "pending". Fails with "target_word is empty", "Query returned no rows" for a missing cue, or
// the store's text. A card that a concurrent creation made first comes back with created false.
// A new pending card gives `wake`, the analysis worker's signal.
[[nodiscard]] Result<AddedCard> add_card_core(const db::DbPool& pool, std::int64_t subtitle_id,
                                              std::string_view target_word,
                                              const std::optional<std::string>& user_note,
                                              const std::optional<std::string>& card_type_id,
                                              const std::optional<std::string>& deck_id,
                                              const std::optional<ProposedAnalysis>& proposed,
                                              AnalysisWake& wake);

// The span and surface of a created manual card, for the sentence task.
struct ManualCard {
    CardCreated result;
    std::string surface_form;
    std::string target_word;
};
// A card typed in by hand ("sentence is empty", "target_word is empty", "mediaFile and mediaKind
// must be set together", validate_card_media's texts, the store's). A file given with a new card
// is attached best effort (a failure is logged, not reported).
[[nodiscard]] Result<ManualCard> add_manual_card(
    const db::DbPool& pool, std::string_view target_word, const std::string& sentence,
    const std::optional<std::string>& user_note, const std::optional<std::string>& deck_id,
    const std::optional<std::string>& media_file, const std::optional<std::string>& media_kind,
    const std::optional<std::string>& card_type_id, AnalysisWake& wake);

// A picture or clip for a card: kind "image" or "video" ("unknown media kind: {}"), a bare file
// name ("invalid media filename") that exists in the card-media folder ("media file not found").
[[nodiscard]] Result<void> validate_card_media(std::string_view file, std::string_view kind);

// The learner's study language: the "target_language" setting when it is a content language,
// else "en".
[[nodiscard]] std::string target_language(const db::DbPool& pool);
// A card's language: its own code when it is a content language, else its media item's study
// language.
[[nodiscard]] std::string card_language(const db::DbPool& pool,
                                        const std::optional<std::string>& lang,
                                        std::int64_t media_id);

// What an edit leaves for the sentence task.
struct EditedCard {
    std::string card_id;
    std::string surface_form;
    std::string target_word;
    std::string sentence;
};
// A card's new word, sentence and note: the word normalised and found anew in the sentence, the
// duplicate check, the update; then the IPA of both accents is cleared when the word changed and
// the grammar when the word or the sentence changed (their failures are logged only).
[[nodiscard]] Result<EditedCard> edit_card(const db::DbPool& pool, std::string_view card_id,
                                           std::string_view target_word,
                                           const std::string& sentence,
                                           const std::optional<std::string>& user_note,
                                           AnalysisWake& wake);
// Deletes the card, then releases its picture or clip and its two audio files. An unknown id
// deletes nothing.
[[nodiscard]] Result<void> delete_card(const db::DbPool& pool, std::string_view card_id);

// Rates the card ("Unknown rating: {}" for anything but Again, Hard, Good, Easy, nothing written
// then): the card read, its new schedule, the review row and the lucky-bonus draw in one
// IMMEDIATE transaction, so ratings made at once (two processes, a double click) all count.
[[nodiscard]] Result<srs::SrsState> rate_card(const db::DbPool& pool, std::string_view card_id,
                                              std::string_view rating);
// The intervals Again, Hard, Good and Easy would give, in milliseconds; nothing is written.
[[nodiscard]] Result<std::array<std::int64_t, 4>> preview_card_intervals(const db::DbPool& pool,
                                                                         std::string_view card_id);
// The card's stored answer when it reads and its definition is not blank; none otherwise.
[[nodiscard]] Result<std::optional<LlmAnswer>> cached_answer(const db::DbPool& pool,
                                                             std::string_view card_id);

// A stored media file name as its full path; none without a name, or (logged at error level)
// when the folder cannot be resolved.
[[nodiscard]] std::optional<std::string> resolve_media_path(const std::optional<std::string>& file);

// The due cards as study cards with their full media paths and occurrences, in due order.
[[nodiscard]] Result<std::vector<VocabStudyCard>> all_due_cards(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);
// One card as studied, whatever its state.
[[nodiscard]] Result<VocabStudyCard> get_study_card(const db::DbPool& pool,
                                                    std::string_view card_id);
// (due now, all cards). A count that cannot be read is 0, with a warning in the log.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> count_all_cards(const db::DbPool& pool);
// The lists with their media paths resolved.
[[nodiscard]] Result<std::vector<VocabCardListItem>> list_cards_with_paths(
    const db::DbPool& pool, std::optional<std::int64_t> media_id);

// "vd_" and a random version-4 UUID, lower case.
[[nodiscard]] std::string new_deck_id();

// The media command: both none clears the card's media; one of them none fails with "mediaFile
// and mediaKind must be set together"; both given are validated. The previous file is released.
[[nodiscard]] Result<void> set_card_media_file(const db::DbPool& pool, std::string_view card_id,
                                               const std::optional<std::string>& media_file,
                                               const std::optional<std::string>& media_kind);

// The tag-rename command: the new name trimmed ("empty tag name" when blank); a rename onto the
// old name does nothing.
[[nodiscard]] Result<void> rename_tag(const db::DbPool& pool, std::string_view old_tag,
                                      std::string_view new_tag);

}  // namespace vellumora::vocabulary
