/*
 * Serves the commands on an item's alternate subtitle tracks and keeps a failed translation as a
 * file. Cue lists arrive as structures, are checked and turned into one text by checked_cue_text,
 * and are stored in that form by the add and update handlers. Handlers that are given a track id
 * but answer with the item's track list read the track first, because its video_id is what the
 * list is asked for by. The stash command stands apart: it uses the database only to look the
 * video up and writes its content under the app's data folder.
 */
#include "commands/tracks.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "commands/subtitle_args.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "media/language_hooks.hpp"
#include "media/text.hpp"
#include "media/videos.hpp"
#include "subtitles/highlights.hpp"
#include "subtitles/tracks.hpp"

namespace vellumora::commands {
namespace {

using subtitles::SubtitleTrack;
using subtitles::TrackCue;

// Every cue's highlights are checked before anything is stored; then the list is written.
Result<std::string> checked_cue_text(const std::vector<TrackCue>& cues) {
    for (const auto& c : cues) {
        // A cue without highlights needs no check. The first cue that fails ends the function, so
        // write_track_cues sees either a fully checked list or nothing.
        if (c.highlights) TRY(subtitles::validate_highlights(*c.highlights));
    }
    return subtitles::write_track_cues(cues);
}

Result<std::vector<SubtitleTrack>> list_subtitle_tracks(AppState& state, std::int64_t video_id) {
    return subtitles::list_tracks(state.db, video_id);
}

Result<SubtitleTrack> add_subtitle_track(AppState& state, std::int64_t video_id, std::string source,
                                         std::optional<std::string> name,
                                         std::optional<std::string> lang,
                                         std::vector<TrackCue> cues, bool as_second) {
    // Done before the database is touched, so a refused cue list adds no track.
    const auto text = TRY(checked_cue_text(cues));
    // add_track takes the name before the source, the reverse of this command's parameters.
    return subtitles::add_track(state.db, video_id, name, source, lang, text, as_second);
}

// The new list is written as one text for the whole track, so callers must send all the cues they
// want to keep. The track is read again afterwards to return it as stored.
Result<SubtitleTrack> update_subtitle_track_cues(AppState& state, std::int64_t track_id,
                                                 std::vector<TrackCue> cues) {
    const auto text = TRY(checked_cue_text(cues));
    TRY(subtitles::set_track_cues(state.db, track_id, text));
    return subtitles::get_track(state.db, track_id);
}

Result<std::vector<SubtitleTrack>> delete_subtitle_track(AppState& state, std::int64_t track_id) {
    // Must come before the deletion: the item's id is taken from the track, which can no longer be
    // looked up once it is deleted. An unknown track id that fails here also means that nothing is
    // deleted.
    const auto track = TRY(subtitles::get_track(state.db, track_id));
    TRY(subtitles::delete_track(state.db, track_id));
    return subtitles::list_tracks(state.db, track.video_id);
}

Result<std::vector<SubtitleTrack>> rename_subtitle_track(AppState& state, std::int64_t track_id,
                                                         std::string name) {
    const auto track = TRY(subtitles::get_track(state.db, track_id));
    TRY(subtitles::rename_track(state.db, track_id, name));
    return subtitles::list_tracks(state.db, track.video_id);
}

// Answers with the item's whole list, not the moved track alone, so the caller can redraw the
// order from one reply.
Result<std::vector<SubtitleTrack>> move_subtitle_track(AppState& state, std::int64_t track_id,
                                                       bool up) {
    const auto track = TRY(subtitles::get_track(state.db, track_id));
    TRY(subtitles::move_track(state.db, track_id, up));
    return subtitles::list_tracks(state.db, track.video_id);
}

// Passes the language hooks of the app's state along, as the import of subtitles does, which is
// why this handler needs App while the other ones here do not.
Result<subtitles::PromoteResult> promote_track_to_main(App& app, AppState& state,
                                                       std::int64_t track_id) {
    return subtitles::promote_track(state.db, track_id, &app.state<media::ItemLanguageHooks>());
}

// An empty optional is a successful answer without a name; a failure comes back as the error of
// the Result.
Result<std::optional<std::string>> get_main_track_name(AppState& state, std::int64_t video_id) {
    return subtitles::main_track_name(state.db, video_id);
}

// Setting takes a track id and finds the item through it, while clearing, below, takes the item's
// id directly.
Result<std::vector<SubtitleTrack>> set_second_subtitle_track(AppState& state,
                                                             std::int64_t track_id) {
    const auto track = TRY(subtitles::get_track(state.db, track_id));
    TRY(subtitles::set_second_track(state.db, track_id));
    return subtitles::list_tracks(state.db, track.video_id);
}

Result<std::vector<SubtitleTrack>> clear_second_subtitle_track(AppState& state,
                                                               std::int64_t video_id) {
    TRY(subtitles::clear_second_track(state.db, video_id));
    return subtitles::list_tracks(state.db, video_id);
}

// The language part of a stash file name: its ASCII letters, digits and "-", at most 16.
std::string stash_tag(const std::string& lang) {
    std::string tag;
    for (char c : lang) {
        // The test is made byte by byte against ASCII ranges, so it does not depend on the locale,
        // and the bytes of other UTF-8 characters are dropped. Dots and slashes go too, which
        // keeps the tag from adding name parts or folders: "pt_BR" becomes "ptBR" and "../de"
        // becomes "de".
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (keep && tag.size() < 16) tag += c;
    }
    // A language with no usable character, such as one written wholly in Cyrillic, still gives a
    // name part.
    return tag.empty() ? "translation" : tag;
}

Result<std::string> stash_failed_translation(AppState& state, std::int64_t video_id,
                                             std::string lang, std::string content) {
    const auto video = TRY(media::get_video(state.db, video_id));
    // A successful lookup may still find no video; that case is turned into an error here, before
    // any folder or file is made.
    if (!video) return fail(fmt::format("video {} not found", video_id));
    const auto stem = media::file_stem_of(video->path);
    // With the stem "clip", the language "de" and a clock of 5000 ms the name is
    // "clip.de.5000.json". The time keeps stashes of the same item and language apart unless they
    // fall in the same millisecond. A clock before the epoch counts as 0, so no minus sign gets
    // into the name.
    const std::string name = fmt::format("{}.{}.{}.json", stem ? to_valid_utf8(*stem) : "media",
                                         stash_tag(lang), std::max<std::int64_t>(now_ms(), 0));
    const auto folder = app_data_dir() / "translations";
    std::error_code ec;
    // A folder that already exists is no error, though the call then returns false; that is why
    // the error code is tested and not the return value.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("create translations dir: " + ec.message());
    const auto path = folder / name;
    if (auto w = write_file_atomically(path, content, Durability::Synced); !w) {
        return fail("write translation stash: " + w.error().text());
    }
    // The full path goes back so the caller can tell the user where the text was kept; it is made
    // valid UTF-8 first.
    return to_valid_utf8(path.string());
}

}  // namespace

void register_track_commands(CommandRegistry& r) {
    r.add_async("list_subtitle_tracks", {"state", "videoId"}, list_subtitle_tracks);
    r.add_async("add_subtitle_track",
                {"state", "videoId", "source", "name", "lang", "cues", "asSecond"},
                add_subtitle_track);
    r.add_async("update_subtitle_track_cues", {"state", "trackId", "cues"},
                update_subtitle_track_cues);
    r.add_async("delete_subtitle_track", {"state", "trackId"}, delete_subtitle_track);
    r.add_async("rename_subtitle_track", {"state", "trackId", "name"}, rename_subtitle_track);
    r.add_async("move_subtitle_track", {"state", "trackId", "up"}, move_subtitle_track);
    r.add_async("promote_track_to_main", {"app", "state", "trackId"}, promote_track_to_main);
    r.add_async("get_main_track_name", {"state", "videoId"}, get_main_track_name);
    r.add_async("set_second_subtitle_track", {"state", "trackId"}, set_second_subtitle_track);
    r.add_async("clear_second_subtitle_track", {"state", "videoId"}, clear_second_subtitle_track);
    r.add_async("stash_failed_translation", {"state", "videoId", "lang", "content"},
                stash_failed_translation);
}

}  // namespace vellumora::commands
