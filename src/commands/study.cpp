/*
 * Runs sentence study for the front end: cards and their review, mining, dictation, shadowing
 * attempts, decks, tags and statistics. Most handlers unpack their arguments and pass the database
 * from AppState to a study:: function; the ones with more to do clean up text, fill in defaults or
 * wrap errors with the step that failed. Card lists come from the database as rows and go through
 * one conversion before they leave. Speech and mining also need the App, because their slow jobs
 * are handed to its runtime through run_blocking.
 */
#include "commands/study.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "app/command_registry.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "srs/series.hpp"
#include "study/card_speech.hpp"
#include "study/dictation.hpp"
#include "study/mining.hpp"
#include "study/practice.hpp"
#include "study/records.hpp"
#include "study/sentence_review.hpp"
#include "study/sentence_srs.hpp"
#include "study/sentence_stats.hpp"

namespace vellumora::commands {
namespace {

using study::SentenceCard;

// Takes the rows by value so that each one can be moved into its card without copying text. Order
// is kept, and no rows give an empty list.
std::vector<SentenceCard> to_cards(std::vector<study::SentenceCardRow> rows) {
    std::vector<SentenceCard> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(study::sentence_card_from_row(std::move(row)));
    return out;
}

// ---- sentence cards

Result<std::string> sentence_srs_add(AppState& state, std::int64_t subtitle_id) {
    return study::add_sentence_card(state.db, subtitle_id);
}

Result<std::vector<SentenceCard>> sentence_srs_get_all_due(AppState& state,
                                                           std::optional<std::string> deck_id,
                                                           std::optional<bool> default_only) {
    // An absent defaultOnly counts as false. The deck id is passed on even when empty, so the
    // choice of decks is left to the query.
    return to_cards(
        TRY(study::due_cards_within_limits(state.db, deck_id, default_only.value_or(false))));
}

Result<std::vector<SentenceCard>> sentence_srs_list(AppState& state) {
    return to_cards(TRY(study::sentence_cards_all(state.db)));
}

Result<std::array<std::int64_t, 2>> sentence_srs_count(AppState& state) {
    const auto [due, total] = TRY(study::sentence_card_counts(state.db));
    // Position carries the meaning: due comes first, total second. With 3 cards due out of 40, the
    // caller gets [3, 40].
    return std::array<std::int64_t, 2>{due, total};
}

Result<void> sentence_srs_delete(AppState& state, std::string card_id) {
    return study::delete_sentence_card(state.db, card_id);
}

Result<srs::SrsState> sentence_srs_rate(AppState& state, std::string card_id, std::string rating) {
    return study::rate_sentence_card(state.db, card_id, rating);
}

Result<std::array<std::int64_t, 4>> sentence_srs_preview_intervals(AppState& state,
                                                                   std::string card_id) {
    return study::preview_card_intervals(state.db, card_id);
}

// Speaks a card in two blocking jobs: render the text to a WAV file, then play it. If rendering
// fails, the second job speaks the text directly, so a rendering error is not reported to the
// caller; the result is that of the playback or the fallback.
Result<void> sentence_srs_play_tts(App& app, AppState& state, std::string card_id) {
    const auto card = TRY(study::sentence_card_get(state.db, card_id));
    // Holds shared ownership, so the speech object stays alive while the jobs use it, even if the
    // app's state lets go of it meanwhile.
    auto speech = app.states().shared<study::CardSpeech>();

    // A Result must hold something before the job assigns it. This starting failure is not read:
    // either the job overwrites it or the handler returns on the next check.
    Result<std::filesystem::path> wav = fail("");
    // The job captures locals by reference, which relies on run_blocking not returning until the
    // job is done; wav is read straight after.
    auto ran = run_blocking(app.runtime(),
                            [&] { wav = speech->synthesize_card_speech(card.text, card.card_id); });
    // Two outcomes are kept apart: ran says whether the job could run at all, wav what it
    // produced. Failure to run ends the command, while a failed wav leads to the fallback.
    if (!ran) return fail("TTS thread: " + ran.error().text());
    Result<void> spoken;
    if (wav) {
        ran = run_blocking(app.runtime(), [&] { spoken = speech->play_wav_file(*wav); });
        if (!ran) return fail("Playback thread: " + ran.error().text());
    } else {
        // A card the configured engine cannot render is spoken by the fallback voice instead.
        ran = run_blocking(app.runtime(), [&] { spoken = speech->speak_text(card.text); });
        if (!ran) return fail("TTS fallback thread: " + ran.error().text());
    }
    return spoken;
}

// ---- mining

Result<study::SentenceMineResult> sentence_mine_create(App& app, AppState& state,
                                                       std::vector<std::int64_t> subtitle_ids,
                                                       std::int64_t target_subtitle_id,
                                                       std::vector<std::string> kinds) {
    // Wraps the runtime in a plain callable, so the mining code can push slow work off the calling
    // thread without knowing about App. It holds app by reference and is meant for use during this
    // call.
    const BlockingRunner run = [&app](std::function<void()> job) {
        return run_blocking(app.runtime(), std::move(job));
    };
    return study::sentence_mine_create(state.db, app_data_dir(), run, subtitle_ids,
                                       target_subtitle_id, kinds);
}

// ---- dictation and instant shadowing

Result<study::DictationResult> dictation_submit(AppState& state, std::int64_t video_id,
                                                std::int64_t subtitle_id,
                                                std::string reference_text,
                                                std::string typed_text) {
    // Compares the texts, scores the comparison, stores the attempt and then returns it. The
    // tokens are needed for the score and the stored document, so they are moved out in the last
    // step.
    auto tokens = TRY(study::dictation_word_diff(reference_text, typed_text));
    const float accuracy = study::dictation_accuracy(tokens);
    auto diff = study::word_diff_document(tokens);
    // Serialised before the insert: if this fails, no attempt is stored without its diff.
    if (!diff) return fail(Error::wrap("serialize diff", diff.error()));
    auto id = study::insert_dictation_attempt(state.db, subtitle_id, video_id, reference_text,
                                              typed_text, accuracy, *diff);
    if (!id) return fail(Error::wrap("db insert", id.error()));
    return study::DictationResult{*id, accuracy, std::move(tokens)};
}

Result<std::vector<study::DictationAttempt>> dictation_list_attempts(
    AppState& state, std::int64_t subtitle_id, std::optional<std::uint32_t> limit) {
    // Without a limit, 20 attempts are requested; a limit of 5 asks for 5.
    return study::dictation_attempts_for_subtitle(state.db, subtitle_id, limit.value_or(20));
}

// Uses the stored card text as the reference, so the caller sends just what was typed. The
// comparison is given no database, so unlike dictation_submit this stores no attempt.
Result<study::DictationCheck> sentence_srs_dictation_check(AppState& state, std::string card_id,
                                                           std::string typed_text) {
    const auto card = TRY(study::sentence_card_get(state.db, card_id));
    return study::dictation_suggested_rating(card.text, typed_text);
}

Result<study::XpGrant> instant_shadow_record_attempt(AppState& state, std::int64_t video_id,
                                                     std::int64_t subtitle_id, float accuracy,
                                                     std::string transcript) {
    // The insert also reports whether this was the first attempt of the day, so the reward below
    // needs no separate query.
    auto stored =
        study::insert_instant_shadow_attempt(state.db, subtitle_id, video_id, accuracy, transcript);
    if (!stored) return fail(Error::wrap("db insert", stored.error()));
    // The day's first attempt earns kInstantShadowXp; a second one the same day is stored too but
    // grants 0.
    return study::XpGrant{stored->id, stored->first_of_day,
                          stored->first_of_day ? study::kInstantShadowXp : 0};
}

// ---- organising sentence cards

Result<std::vector<srs::DeckCount>> sentence_deck_list(AppState& state) {
    return study::sentence_deck_counts(state.db);
}

// Tidies the fields before the update: text loses its outer white space, a blank note becomes no
// note, and tags turn into one JSON string.
Result<void> sentence_card_update(AppState& state, std::string card_id, std::string text,
                                  std::optional<std::string> note,
                                  std::optional<std::string> deck_id,
                                  std::vector<std::string> tags) {
    // Tags are stored as compact JSON text, so "a" and "b" become ["a","b"] and an empty list
    // becomes []. A serialisation error returns before the card is touched.
    const std::string tags_json = TRY(dump_compact(Json(tags)));
    // A note of blanks alone is stored as absent. A note with content keeps its spacing: " hi " is
    // passed on as it is.
    if (note && trim_unicode(*note).empty()) note.reset();
    return study::update_sentence_card(state.db, card_id, trim_unicode(text), note, deck_id,
                                       tags_json);
}

// Trims the new name but matches the old one exactly as given, so a tag already stored with odd
// spacing can still be renamed.
Result<void> sentence_tag_rename(AppState& state, std::string old_tag, std::string new_tag) {
    const std::string renamed = trim_unicode(new_tag);
    if (renamed.empty()) return fail("empty tag name");
    // Checked after trimming: renaming "verbs" to " verbs " succeeds at once without touching the
    // database.
    if (renamed == old_tag) return {};
    TRY(study::rename_sentence_tag(state.db, old_tag, renamed));
    return {};
}

Result<void> sentence_tag_delete(AppState& state, std::string tag) {
    // Passes a failure on and drops any success value, since the command itself returns nothing.
    TRY(study::delete_sentence_tag(state.db, tag));
    return {};
}

Result<void> sentence_set_cards_deck(AppState& state, std::vector<std::string> card_ids,
                                     std::optional<std::string> deck_id) {
    return study::set_sentence_cards_deck(state.db, card_ids, deck_id);
}

Result<std::int64_t> sentence_set_cards_tag(AppState& state, std::vector<std::string> card_ids,
                                            std::string tag, bool add) {
    // One handler serves both directions: add decides whether the tag is put on the cards or taken
    // off.
    return study::set_sentence_cards_tag(state.db, card_ids, tag, add);
}

Result<void> sentence_set_cards_suspended(AppState& state, std::vector<std::string> card_ids,
                                          bool suspended) {
    return study::set_sentence_cards_suspended(state.db, card_ids, suspended);
}

Result<study::SentenceStats> sentence_get_stats(AppState& state,
                                                std::optional<std::int64_t> range_days,
                                                std::optional<std::string> kind) {
    // An unknown kind is refused with a clear error before any query runs. An absent kind passes
    // the check and reaches the query as absent, so it is not the same as an empty string, which
    // is refused.
    if (kind && *kind != "shadowing" && *kind != "dictation") {
        return fail("unknown card kind: " + *kind);
    }
    // The requested range goes through stats_window_days first, so the query receives a settled
    // window even when the caller gave none.
    return study::sentence_stats(state.db, srs::stats_window_days(range_days), kind);
}

}  // namespace

// Keys follow the order of the handler's parameters, and their spelling is what the front end must
// send. The rename command uses "old" and "new", while its parameters are old_tag and new_tag,
// because new is a reserved word in C++.
void register_study_commands(CommandRegistry& r) {
    r.add_async("sentence_srs_add", {"state", "subtitleId"}, sentence_srs_add);
    r.add_async("sentence_srs_get_all_due", {"state", "deckId", "defaultOnly"},
                sentence_srs_get_all_due);
    r.add_async("sentence_srs_list", {"state"}, sentence_srs_list);
    r.add_async("sentence_srs_count", {"state"}, sentence_srs_count);
    r.add_async("sentence_srs_delete", {"state", "cardId"}, sentence_srs_delete);
    r.add_async("sentence_srs_rate", {"state", "cardId", "rating"}, sentence_srs_rate);
    r.add_async("sentence_srs_preview_intervals", {"state", "cardId"},
                sentence_srs_preview_intervals);
    r.add_async("sentence_srs_play_tts", {"app", "state", "cardId"}, sentence_srs_play_tts);
    r.add_async("sentence_mine_create",
                {"app", "state", "subtitleIds", "targetSubtitleId", "kinds"}, sentence_mine_create);
    r.add_async("dictation_submit",
                {"state", "videoId", "subtitleId", "referenceText", "typedText"}, dictation_submit);
    r.add_async("dictation_list_attempts", {"state", "subtitleId", "limit"},
                dictation_list_attempts);
    r.add_async("sentence_srs_dictation_check", {"state", "cardId", "typedText"},
                sentence_srs_dictation_check);
    r.add_async("instant_shadow_record_attempt",
                {"state", "videoId", "subtitleId", "accuracy", "transcript"},
                instant_shadow_record_attempt);
    r.add_async("sentence_deck_list", {"state"}, sentence_deck_list);
    r.add_async("sentence_card_update", {"state", "cardId", "text", "note", "deckId", "tags"},
                sentence_card_update);
    r.add_async("sentence_tag_rename", {"state", "old", "new"}, sentence_tag_rename);
    r.add_async("sentence_tag_delete", {"state", "tag"}, sentence_tag_delete);
    r.add_async("sentence_set_cards_deck", {"state", "cardIds", "deckId"}, sentence_set_cards_deck);
    r.add_async("sentence_set_cards_tag", {"state", "cardIds", "tag", "add"},
                sentence_set_cards_tag);
    r.add_async("sentence_set_cards_suspended", {"state", "cardIds", "suspended"},
                sentence_set_cards_suspended);
    r.add_async("sentence_get_stats", {"state", "rangeDays", "kind"}, sentence_get_stats);
}

}  // namespace vellumora::commands
