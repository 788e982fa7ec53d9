/*
 * Answers the app's commands on the cues and word timings of an item by handing the arguments,
 * with the database held in AppState, on to the subtitles library. Errors from the library go back
 * to the caller unchanged, as the handler's own Result. Creating, updating, splitting, merging and
 * duplicating a cue also pass the CueHooks found in the app's state, while the import passes the
 * ItemLanguageHooks. No state is kept here between calls. The registration function at the end
 * ties the handlers to command names and then lets three other registrars add their commands to
 * the same registry.
 */
#include "commands/subtitles.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "commands/sections.hpp"
#include "commands/speakers.hpp"
#include "commands/subtitle_args.hpp"
#include "commands/tracks.hpp"
#include "core/text.hpp"
#include "media/language_hooks.hpp"
#include "media/videos.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/generation.hpp"
#include "subtitles/highlights.hpp"
#include "subtitles/speakers.hpp"
#include "subtitles/subtitles.hpp"
#include "subtitles/words.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::commands {
namespace {

using media::Subtitle;

// Sets the flag of the generation runs going, if any; never fails and does not wait for them.
void cancel_generation(App& app) { app.cancels().cancel(subtitles::kGenerationWork); }

Result<std::vector<Subtitle>> get_subtitles(AppState& state, std::int64_t video_id) {
    return subtitles::list_cues(state.db, video_id);
}

// The hooks are looked up in the app's state at the time of the call, so they must have been
// registered there before a cue is created. The returned Subtitle is the one insert_cue answers
// with; there is no second read here.
Result<Subtitle> create_subtitle(App& app, AppState& state, std::int64_t video_id,
                                 double start_time, double end_time, std::string text,
                                 std::string entity_id) {
    return subtitles::insert_cue(state.db, video_id, start_time, end_time, text, entity_id,
                                 &app.state<subtitles::CueHooks>());
}

// Writes the row and then reads it again, so the caller gets the cue as stored and not an echo of
// its own arguments. A failed write returns at once and the read is not tried.
Result<Subtitle> update_subtitle(App& app, AppState& state, std::int64_t subtitle_id,
                                 std::string text, double start_time, double end_time,
                                 std::optional<std::string> speaker) {
    TRY(subtitles::update_subtitle_row(state.db, subtitle_id, text, start_time, end_time, speaker,
                                       &app.state<subtitles::CueHooks>()));
    return subtitles::get_cue(state.db, subtitle_id);
}

Result<void> update_subtitle_note(AppState& state, std::int64_t subtitle_id, std::string note) {
    return subtitles::set_cue_note(state.db, subtitle_id, note);
}

Result<void> update_subtitle_marker(AppState& state, std::int64_t subtitle_id, std::string color) {
    return subtitles::set_cue_marker(state.db, subtitle_id, color);
}

Result<void> update_subtitle_highlights(AppState& state, std::int64_t subtitle_id,
                                        std::string highlights) {
    // The check comes before the write: a highlights string that is refused ends the command here
    // and leaves the stored one as it was.
    TRY(subtitles::validate_highlights(highlights));
    return subtitles::set_cue_highlights(state.db, subtitle_id, highlights);
}

Result<void> delete_subtitle(AppState& state, std::int64_t subtitle_id) {
    return subtitles::delete_cue(state.db, subtitle_id);
}

Result<void> delete_subtitles_batch(AppState& state, std::vector<std::int64_t> subtitle_ids) {
    return subtitles::delete_cues(state.db, subtitle_ids);
}

Result<void> delete_subtitles(AppState& state, std::int64_t video_id) {
    return subtitles::delete_cues_of_video(state.db, video_id);
}

// Gives back two ids, the kept cue first and the added one second; callers tell them apart by
// position alone. The left and right texts may each be absent, and that absence is passed on as it
// is.
Result<std::vector<std::int64_t>> split_subtitle(App& app, AppState& state,
                                                 std::int64_t subtitle_id, double split_time,
                                                 std::optional<std::string> left_text,
                                                 std::optional<std::string> right_text) {
    const auto [kept, added] =
        TRY(subtitles::split_cue_statement(state.db, subtitle_id, split_time, left_text, right_text,
                                           &app.state<subtitles::CueHooks>()));
    return std::vector<std::int64_t>{kept, added};
}

Result<std::int64_t> merge_subtitles(App& app, AppState& state,
                                     std::vector<std::int64_t> subtitle_ids) {
    return subtitles::merge_cues(state.db, subtitle_ids, &app.state<subtitles::CueHooks>());
}

// Unlike the split and merge commands, which answer with ids, this one answers with a full
// Subtitle, so the caller can show the copy without another request.
Result<Subtitle> duplicate_subtitle(App& app, AppState& state, std::int64_t subtitle_id,
                                    std::int64_t gap_ms) {
    return subtitles::duplicate_cue(state.db, subtitle_id, gap_ms,
                                    &app.state<subtitles::CueHooks>());
}

Result<std::int64_t> count_vocab_cards_for_subtitles(AppState& state,
                                                     std::vector<std::int64_t> subtitle_ids) {
    return vocabulary::count_cards_for_subtitles(state.db, subtitle_ids);
}

Result<std::vector<subtitles::WordTiming>> list_words(AppState& state, std::int64_t video_id) {
    return subtitles::select_words_for_video(state.db, video_id);
}

Result<void> update_word_timing(AppState& state, std::int64_t word_id, std::int64_t start_ms,
                                std::int64_t end_ms) {
    return subtitles::update_word_timing_row(state.db, word_id, start_ms, end_ms);
}

Result<void> delete_word(AppState& state, std::int64_t word_id) {
    // The caller learns only whether the deletion succeeded; the empty braces below are the
    // success value of Result<void>.
    TRY(subtitles::delete_word_row(state.db, word_id));
    return {};
}

// The entries and the replace_all choice go to the library in one call. The answer is the item's
// full cue list, read after the write, and not just the cues named in the entries.
Result<std::vector<Subtitle>> set_secondary_subtitles(
    AppState& state, std::int64_t video_id, std::vector<subtitles::SecondaryEntry> entries,
    bool replace_all) {
    TRY(subtitles::set_secondary_texts(state.db, video_id, entries, replace_all));
    return subtitles::list_cues(state.db, video_id);
}

Result<std::vector<Subtitle>> clear_secondary_subtitles(AppState& state, std::int64_t video_id) {
    TRY(subtitles::clear_secondary_texts(state.db, video_id));
    return subtitles::list_cues(state.db, video_id);
}

// Works in order: resolve the speakers and build one row for each cue, replace the item's cues
// with those rows, note the source title if there is one, and return the stored list. Speakers are
// resolved for the full list before the replacement, so a label that fails ends the command while
// the item still has its former cues.
Result<std::vector<Subtitle>> import_subtitles(App& app, AppState& state, std::int64_t video_id,
                                               std::vector<subtitles::ImportCue> cues,
                                               std::optional<std::string> source_title) {
    std::vector<subtitles::ImportedCueRow> rows;
    rows.reserve(cues.size());
    // The reference is not const because the strings are moved out of each cue below. After the
    // loop the elements are still there, but their text, note, marker and second line must not be
    // read again.
    for (auto& c : cues) {
        std::optional<std::string> entity;
        // A name that is missing or made only of white space gives no entity: "  " leaves the row
        // without a speaker. The trimmed form serves just this test; a name such as " Host " is
        // passed on with its spaces.
        if (c.speaker_name && !trim_unicode(*c.speaker_name).empty()) {
            // A cue without its own colour or role gets hue 200 and the role "Speaker". The call
            // is made for each named cue, so ten cues with the same label ask for that entity ten
            // times.
            entity = TRY(subtitles::ensure_entity_for_label(state.db, video_id, *c.speaker_name,
                                                            c.speaker_hue.value_or(200),
                                                            c.speaker_role.value_or("Speaker")));
        }
        subtitles::ImportedCueRow row;
        row.text = std::move(c.text);
        row.start_time = c.start;
        row.end_time = c.end;
        row.note = std::move(c.note);
        row.marker_color = std::move(c.marker_color);
        row.text_secondary = std::move(c.text_secondary);
        // Still an empty optional when the cue named no speaker.
        row.entity_id = std::move(entity);
        rows.push_back(std::move(row));
    }
    // Runs even when the list is empty; rows then has no elements.
    TRY(subtitles::replace_cues_imported(state.db, video_id, rows,
                                         &app.state<media::ItemLanguageHooks>()));
    // Comes after the replacement, so an import that could not be stored leaves no record of its
    // title. The count is that of the cues received: moving strings out of them did not change the
    // size of the vector, so 12 cues are recorded as 12.
    if (source_title) {
        TRY(media::record_subtitle_import(state.db, video_id, *source_title,
                                          static_cast<std::int64_t>(cues.size())));
    }
    return subtitles::list_cues(state.db, video_id);
}

}  // namespace

// The keys in braces match the handler's parameters one by one and in order. Parameters of the
// same type, such as startMs and endMs, can be swapped here without a compile error, and the
// values would then reach the wrong parameter. Change a handler's signature and its key list
// together.
void register_subtitles_commands(CommandRegistry& r) {
    // The one command that this function itself registers as synchronous.
    r.add_sync("cancel_generation", {"app"}, cancel_generation);
    r.add_async("get_subtitles", {"state", "videoId"}, get_subtitles);
    r.add_async("create_subtitle",
                {"app", "state", "videoId", "startTime", "endTime", "text", "entityId"},
                create_subtitle);
    r.add_async("update_subtitle",
                {"app", "state", "subtitleId", "text", "startTime", "endTime", "speaker"},
                update_subtitle);
    r.add_async("update_subtitle_note", {"state", "subtitleId", "note"}, update_subtitle_note);
    r.add_async("update_subtitle_marker", {"state", "subtitleId", "color"}, update_subtitle_marker);
    r.add_async("update_subtitle_highlights", {"state", "subtitleId", "highlights"},
                update_subtitle_highlights);
    r.add_async("delete_subtitle", {"state", "subtitleId"}, delete_subtitle);
    r.add_async("delete_subtitles_batch", {"state", "subtitleIds"}, delete_subtitles_batch);
    r.add_async("delete_subtitles", {"state", "videoId"}, delete_subtitles);
    r.add_async("split_subtitle",
                {"app", "state", "subtitleId", "splitTime", "leftText", "rightText"},
                split_subtitle);
    r.add_async("merge_subtitles", {"app", "state", "subtitleIds"}, merge_subtitles);
    r.add_async("duplicate_subtitle", {"app", "state", "subtitleId", "gapMs"}, duplicate_subtitle);
    r.add_async("count_vocab_cards_for_subtitles", {"state", "subtitleIds"},
                count_vocab_cards_for_subtitles);
    r.add_async("list_words", {"state", "videoId"}, list_words);
    r.add_async("update_word_timing", {"state", "wordId", "startMs", "endMs"}, update_word_timing);
    r.add_async("delete_word", {"state", "wordId"}, delete_word);
    r.add_async("set_secondary_subtitles", {"state", "videoId", "entries", "replaceAll"},
                set_secondary_subtitles);
    r.add_async("clear_secondary_subtitles", {"state", "videoId"}, clear_secondary_subtitles);
    r.add_async("import_subtitles", {"app", "state", "videoId", "cues", "sourceTitle"},
                import_subtitles);
    // The registrars below add to the same registry, so calling register_subtitles_commands is
    // enough to get their commands as well.
    register_section_commands(r);
    register_track_commands(r);
    register_speaker_commands(r);
}

}  // namespace vellumora::commands
