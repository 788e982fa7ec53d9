/*
 * Carries out the media commands and binds each handler to its command name at the end. Handlers
 * that mainly touch the database return a Result directly, while those that decode media take a
 * Reply, move their work to the blocking pool and answer from there. AppState is what they share:
 * the database, the per-item locks, the tracked ffmpeg processes and the loudness cache.
 * PickedFilesState links the dialog handlers to the later ones, which open a local file or write a
 * clip only at a path it knows. Deleting an item and counting what that frees both start from
 * derived_files, so the two agree on which files go.
 */
#include "commands/media.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/async_mutex.hpp"
#include "app/command_registry.hpp"
#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "media/analysis_cache.hpp"
#include "media/ffmpeg.hpp"
#include "media/language_hooks.hpp"
#include "media/links.hpp"
#include "media/loudness.hpp"
#include "media/note_hooks.hpp"
#include "media/peak_file.hpp"
#include "media/records.hpp"
#include "media/scrub_sprite.hpp"
#include "media/text.hpp"
#include "media/videos.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "shell/picked_files.hpp"
#include "subtitles/srt.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora {

// The file-type entries of a file dialog, each an object {name, extensions} or the array
// [name, extensions]; both are required.
template <>
struct ArgReader<std::vector<platform::FileFilter>> {
    // This specialization has to stand before the registrations at the end of the file, because a
    // template must be specialized before its first use instantiates the general form.
    static std::expected<std::vector<platform::FileFilter>, std::string> read(const Json& v) {
        return platform::read_file_filters(v, platform::FilterReading::Strict);
    }
};

namespace commands {
namespace {

// The two escapes are the UTF-8 bytes of one character, so the title does not depend on the
// encoding of the source file. The space after them matters: a hex digit there would be read as
// part of the second escape.
constexpr const char* kSampleTitle = "Sample \xC2\xB7 Vellumora";

// A path without a stem, or with one that is not valid UTF-8, gives "Untitled", so the title
// handed to the database is valid text in either case.
std::string title_for_path(const std::string& path) {
    auto stem = media::file_stem_of(path);
    if (!stem || !is_valid_utf8(*stem)) return "Untitled";
    return *stem;
}

// Each cue gets its own copy of the text, so the result does not depend on `cues` staying alive.
// The count of skipped blocks is not carried over; a caller that reports it must read it from
// `cues`.
std::vector<subtitles::PlainCue> plain_cues(const subtitles::SrtCues& cues) {
    std::vector<subtitles::PlainCue> out;
    out.reserve(cues.size());
    for (const auto& c : cues) {
        out.push_back(subtitles::PlainCue{c.start, c.end, std::string(c.text)});
    }
    return out;
}

// What follows an item's language (its cards), as the vocabulary area registered it.
std::shared_ptr<media::ItemLanguageHooks> language_hooks(App& app) {
    // The callers pass `.get()` of this result straight into a call. The temporary shared pointer
    // lives until that call has returned, which keeps the hooks alive for its duration.
    return app.states().shared<media::ItemLanguageHooks>();
}

// ---- Opening and listing

// Whether `path` names a regular file (links followed). A folder, a device or a pipe is no media
// file: ffprobe would wait on a pipe forever.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    // With the error_code form, a path that is missing or cannot be examined gives false instead
    // of throwing.
    return std::filesystem::is_regular_file(path, ec);
}

// Registers the path, makes sure something playable exists, fills in size and duration where they
// are missing, replaces the cues if a subtitle file is given, and answers with the cues as stored.
// The two notes on size and duration are best effort: their failures do not stop the opening.
Result<media::OpenResult> open_video(App& app, AppState& state, std::string video_path,
                                     std::optional<std::string> srt_path) {
    // This comes before the check for the file because the MEDIA_MISSING answer needs the row's
    // id. A path whose file is gone therefore still has its row.
    const auto row =
        TRY(media::upsert_video_by_path(state.db, video_path, title_for_path(video_path)));
    (void)media::set_last_opened(state.db, row.id, std::max<std::int64_t>(now_ms(), 0));
    // The activated file, when there is one, is played in place of the original. The item can thus
    // be opened although its original file is gone, as long as the activated one is there.
    const std::string playable = row.activated_path ? *row.activated_path : video_path;
    // The id follows the colon, so for item 42 the error text is "MEDIA_MISSING:42".
    if (!is_regular_file(playable)) return fail(fmt::format("MEDIA_MISSING:{}", row.id));
    // Tested apart from `playable`, since size and duration below are taken from the original.
    // With an activated file present the original may be missing, and then both steps are left
    // out.
    const bool library_file = is_regular_file(video_path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(video_path, ec);
    if (!ec && library_file)
        (void)media::set_file_size_if_missing(state.db, row.id, static_cast<std::int64_t>(size));
    // A stored duration saves the ffprobe run. When the probe fails nothing is stored, so the next
    // opening tries again.
    if (!row.duration_secs && library_file) {
        if (auto d = media::probe_duration(video_path)) {
            (void)media::set_duration_if_missing(state.db, video_path, *d);
        }
    }
    // Stays empty unless a subtitle file was given and some of its blocks gave no cue.
    std::optional<media::SkippedBlocks> skipped;
    if (srt_path) {
        // A file that cannot be read as subtitles fails before anything is replaced, so the
        // item keeps its cues; so does a file that gives no cue (an empty one, or another format
        // picked by mistake). Blocks that give no cue are counted in the answer, never lost
        // without a word.
        const auto cues = TRY(subtitles::parse_srt_file(*srt_path));
        if (cues.empty()) {
            return fail(fmt::format("{} holds no SRT subtitles; the current subtitles are kept.",
                                    *srt_path));
        }
        // The language hooks go along with the new cues, so what depends on the item's language
        // can follow the replacement.
        TRY(subtitles::replace_cues_plain(state.db, row.id, plain_cues(cues),
                                          language_hooks(app).get()));
        if (cues.skipped() > 0)
            skipped = media::SkippedBlocks{cues.skipped(), cues.first_skipped_line()};
    }
    // Read back from the database rather than built from the parsed file, so one path serves both
    // cases: new cues just stored, or the existing ones when no subtitle file was given.
    auto list = TRY(subtitles::list_cues(state.db, row.id));
    return media::OpenResult{row.id, std::move(list), row.activated_path, row.is_enhanced,
                             std::move(skipped)};
}

Result<std::vector<media::Video>> get_all_videos(AppState& state) {
    return media::list_videos(state.db);
}

Result<std::optional<media::Video>> get_video_by_id(AppState& state, std::int64_t video_id) {
    return media::get_video(state.db, video_id);
}

Result<void> set_video_title(AppState& state, std::int64_t video_id, std::string title) {
    // Unlike a folder or label name, a title that is empty after trimming is not refused here but
    // passed on to the store.
    return media::update_video_title(state.db, video_id, trim_unicode(title));
}

// ---- Relinking

Result<std::vector<media::RelinkCandidate>> find_relink_candidate(AppState& state,
                                                                  std::string new_path) {
    auto name = media::file_name_of(new_path);
    if (!name || !is_valid_utf8(*name)) return fail("Invalid file path.");
    // Stays empty when the size cannot be read. The search then has the file name alone to go by,
    // instead of failing or comparing with a wrong size.
    std::optional<std::int64_t> size;
    std::error_code ec;
    const auto s = std::filesystem::file_size(new_path, ec);
    if (!ec) size = static_cast<std::int64_t>(s);
    return media::relink_candidates(state.db, *name, size);
}

Result<void> relink_video(AppState& state, std::int64_t video_id, std::string new_path) {
    // Checked before the store is called, so a path that cannot be read leaves the item's stored
    // path as it was.
    if (!metadata_readable(new_path)) return fail("The selected file does not exist.");
    return media::relink_video_path(state.db, video_id, new_path);
}

// ---- Folders and labels

Result<std::string> checked_name(const std::string& name, const char* refusal) {
    // The trimmed text is what callers must store, not their argument: "  Travel " becomes
    // "Travel", and a name of blanks alone is refused with the caller's message.
    std::string t = trim_unicode(name);
    if (t.empty()) return fail(refusal);
    return t;
}

// The create and rename handlers share this text and the next, so both refuse an empty name in the
// same words.
constexpr const char* kFolderNameEmpty = "Folder name cannot be empty";
constexpr const char* kLabelNameEmpty = "Label name cannot be empty";

Result<std::vector<media::Folder>> list_folders(AppState& state) {
    return media::folders_with_counts(state.db);
}

Result<std::int64_t> create_folder(AppState& state, std::string name,
                                   std::optional<std::string> color) {
    const auto n = TRY(checked_name(name, kFolderNameEmpty));
    return media::insert_folder(state.db, n, color);
}

Result<void> rename_folder(AppState& state, std::int64_t folder_id, std::string name) {
    const auto n = TRY(checked_name(name, kFolderNameEmpty));
    return media::set_folder_name(state.db, folder_id, n);
}

Result<void> delete_folder(AppState& state, std::int64_t folder_id) {
    return media::delete_folder_row(state.db, folder_id);
}

Result<void> set_video_folder(AppState& state, std::int64_t video_id,
                              std::optional<std::int64_t> folder_id) {
    return media::update_video_folder(state.db, video_id, folder_id);
}

Result<std::vector<media::Label>> list_labels(AppState& state) {
    return media::labels_with_counts(state.db);
}

Result<std::int64_t> create_label(AppState& state, std::string name,
                                  std::optional<std::string> color) {
    const auto n = TRY(checked_name(name, kLabelNameEmpty));
    return media::insert_label(state.db, n, color);
}

Result<void> rename_label(AppState& state, std::int64_t label_id, std::string name) {
    const auto n = TRY(checked_name(name, kLabelNameEmpty));
    return media::set_label_name(state.db, label_id, n);
}

Result<void> set_label_color(AppState& state, std::int64_t label_id,
                             std::optional<std::string> color) {
    return media::update_label_color(state.db, label_id, color);
}

Result<void> delete_label(AppState& state, std::int64_t label_id) {
    return media::delete_label_row(state.db, label_id);
}

Result<void> set_label_order(AppState& state, std::vector<std::int64_t> label_ids) {
    return media::reorder_labels(state.db, label_ids);
}

Result<void> add_label_to_video(AppState& state, std::int64_t video_id, std::int64_t label_id) {
    return media::add_video_label(state.db, video_id, label_id);
}

Result<void> remove_label_from_video(AppState& state, std::int64_t video_id,
                                     std::int64_t label_id) {
    return media::remove_video_label(state.db, video_id, label_id);
}

// The whole list goes to the store in one call, as in the two label handlers that follow, so how
// an unknown or repeated id is treated is decided there and not by a loop here.
Result<void> set_videos_folder(AppState& state, std::vector<std::int64_t> video_ids,
                               std::optional<std::int64_t> folder_id) {
    return media::update_videos_folder(state.db, video_ids, folder_id);
}

Result<void> add_label_to_videos(AppState& state, std::vector<std::int64_t> video_ids,
                                 std::int64_t label_id) {
    return media::label_videos(state.db, video_ids, label_id);
}

Result<void> remove_label_from_videos(AppState& state, std::vector<std::int64_t> video_ids,
                                      std::int64_t label_id) {
    return media::unlabel_videos(state.db, video_ids, label_id);
}

// ---- Links and text files

std::string not_a_link(const std::string& url) {
    return url + " is not a kind of link this app opens.";
}

Result<void> open_url(shell::PickedFilesState& picked, platform::Opener& opener, std::string url) {
    // No kind means the link is refused. The kind also decides whether the further check for local
    // files applies.
    const auto kind = media::open_target_kind(url);
    if (!kind) return fail(not_a_link(url));
    // A local file must also have been recorded in the picked files state; links of other kinds
    // skip this test. The url text is compared as given, so it has to name the path in the form
    // that was remembered.
    if (*kind == media::LinkKind::LocalFile && !picked.is_picked_path(url)) {
        return fail(url + " was not chosen through a file dialog, so it will not be opened.");
    }
    return media::open_with_os(opener, url);
}

// Links in notes have their own test. No picked files state is passed in, so having chosen a file
// in a dialog does not widen what a note link may open.
Result<void> open_note_link(platform::Opener& opener, std::string url) {
    if (!media::note_link_kind(url)) return fail(not_a_link(url));
    return media::open_with_os(opener, url);
}

// Replaces `path` with `content`; the old file stays whole until the new one is complete.
Result<void> write_text_file(const std::filesystem::path& path, const std::string& content) {
    return write_file_atomically(path, content, Durability::Plain);
}

Result<std::optional<std::string>> save_text_dialog(platform::Dialogs& dialogs,
                                                    shell::PickedFilesState& picked,
                                                    std::string default_name, std::string content,
                                                    std::vector<platform::FileFilter> filters) {
    platform::FileRequest request;
    request.filters = std::move(filters);
    request.default_path = std::filesystem::path(default_name);
    const auto chosen = dialogs.save_file(request);
    // Cancelling is a success without a value, so the caller can tell it from a failed write,
    // which comes back as an error.
    if (!chosen) return std::optional<std::string>{};
    // Written before the path is remembered: when writing fails, the handler returns here and the
    // path gains no standing as a picked file.
    TRY(write_text_file(*chosen, content));
    picked.remember_picked_path(chosen->string());
    // The remembered path keeps its native bytes; the conversion to valid UTF-8 applies to the
    // copy in the answer.
    return std::optional<std::string>{to_valid_utf8(chosen->string())};
}

Result<std::optional<std::string>> pick_text_file(platform::Dialogs& dialogs,
                                                  shell::PickedFilesState& picked,
                                                  std::vector<platform::FileFilter> filters,
                                                  std::optional<std::string> title) {
    platform::FileRequest request;
    // An absent title becomes the empty string, as the request's field is plain text and not
    // optional.
    request.title = title.value_or("");
    request.filters = std::move(filters);
    const auto chosen = dialogs.pick_files(request);
    // An empty list means that no file was chosen, which is answered as success without a value.
    if (chosen.empty()) return std::optional<std::string>{};
    // The request yields a list, but a single file is wanted, so the first entry is the one
    // remembered and answered.
    picked.remember_picked_path(chosen.front().string());
    return std::optional<std::string>{to_valid_utf8(chosen.front().string())};
}

Result<std::string> read_subtitle_file(shell::PickedFilesState& picked, std::string path) {
    return read_picked_text_file(picked, path);
}

// ---- Deleting, the sample, recordings

constexpr const char* kLog = "vellumora_lib::media";

// `folder` in canonical form, none when it does not exist.
std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& folder) {
    // A path that cannot be resolved gives none. The callers then treat the folder as containing
    // nothing, so no file is found deletable through it.
    std::error_code ec;
    auto c = std::filesystem::canonical(folder, ec);
    if (ec) return std::nullopt;
    return c;
}

// Compares whole path components, not characters: "/d/rec/a.mp3" lies below "/d/rec", but
// "/d/rec2/a.mp3" does not, because "rec2" differs from "rec". The comparison is purely on the
// names, so links and ".." must be resolved before the call.
bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // The end test has to come first, as `p` may not be dereferenced once a shorter path is
        // used up.
        if (p == path.end() || *p != *f) return false;
    }
    // At least one component must remain, so a folder does not lie below itself.
    return p != path.end();
}

// Whether `target` (canonical) is one of the learner's own items in the data folder `data`
// (canonical): the database and its journal files, the voice profile, the recordings and card
// pictures, the automatic backups and the logs. The program derives nothing there.
bool is_kept_data_item(const std::filesystem::path& target, const std::filesystem::path& data) {
    // The suffixes added next name the side files SQLite keeps beside a database. The "-wal" file
    // can hold committed changes that are not yet in the main file, so losing it can lose data.
    const std::string db(backup::kDatabaseName);
    for (const std::string& name :
         {db, db + "-wal", db + "-shm", db + "-journal", std::string(backup::kVoiceProfileName)}) {
        // These names must match exactly and directly in the data folder; a file of the same name
        // deeper down is not meant.
        if (target == data / name) return true;
    }
    // Taken from the backup's own list, so a media folder added there is protected from deletion
    // here without a second list to maintain.
    std::vector<std::string> folders(std::begin(backup::kMediaFolders),
                                     std::end(backup::kMediaFolders));
    folders.emplace_back(backup::kAutoBackupFolder);
    folders.emplace_back("logs");
    for (const auto& folder : folders) {
        if (lies_below(target, data / folder)) return true;
    }
    return false;
}

// The file to delete for a stored derived path, when the program may delete it: its canonical
// path (links resolved) lies inside the data or the cache folder, where the program writes what
// it derives, and it is neither the item's own media file nor one of the learner's data items.
std::optional<std::filesystem::path> own_derived_file(const std::string& path,
                                                      const std::optional<std::string>& item_path) {
    std::error_code ec;
    // Resolving needs an existing file, so a path whose file is gone gives none. It also turns
    // links and ".." into the real location, and the folder tests below judge that location.
    const auto target = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    if (item_path) {
        // Both sides are compared in canonical form, so the item's own media is recognised when
        // the derived path reaches it through a link or another spelling. If this path cannot be
        // resolved the comparison is skipped: it then names no existing file that could be the
        // target.
        const auto own = std::filesystem::canonical(*item_path, ec);
        if (!ec && own == target) return std::nullopt;
    }
    // In the data folder, derived files share the space with the learner's items, hence the extra
    // test. The cache folder below needs none.
    if (auto data = canonical_folder(app_data_dir());
        data && lies_below(target, *data) && !is_kept_data_item(target, *data)) {
        return target;
    }
    if (auto cache = canonical_folder(app_cache_dir()); cache && lies_below(target, *cache)) {
        return target;
    }
    return std::nullopt;
}

// An item's stored derived path that names an existing file: `own` is the file a deletion
// removes, none when the path is not a file the program made in its own folders.
struct DerivedFile {
    // The path as the database holds it. It is what the log shows and what delete_video answers
    // for a file it could not remove.
    std::string stored;
    // The canonical path, so two stored paths that lead to the same file compare equal.
    std::optional<std::filesystem::path> own;
};

// The item's derived files (activated, enhanced, converted, waveform) that exist, in that order;
// what both deletion modes remove, and so what the delete dialog counts.
Result<std::vector<DerivedFile>> derived_files(AppState& state, std::int64_t video_id) {
    // The paths come from the item's row, so this has to run before that row is deleted or its
    // derived paths are cleared.
    const auto derived = TRY(media::video_derived_paths(state.db, video_id));
    // The stored paths are only trusted to name files the program made when they lie in its own
    // folders: a database restored from elsewhere may point them at anything, the item's own
    // media included.
    const auto item = TRY(media::get_video(state.db, video_id));
    std::vector<DerivedFile> out;
    // Pointers to the optional fields let one loop treat the four alike without copying their
    // strings. Two fields may name the same file; duplicates are kept here and left to the
    // callers.
    for (const auto* p : {&derived.activated_path, &derived.enhanced_path, &derived.converted_path,
                          &derived.waveform_path}) {
        // Paths that are not set and files that are already gone are dropped, so neither caller
        // counts or reports them.
        if (!*p || !exists_no_follow(**p)) continue;
        out.push_back(
            {**p, own_derived_file(**p, item ? std::optional(item->path) : std::nullopt)});
    }
    return out;
}

// The counts of the store, and as the size what a deletion frees: the derived files it removes,
// each once (the activated file is usually the enhanced or the converted one). The learner's own
// media file and the cards' recordings stay, so they are not counted.
Result<media::DeletionImpact> get_deletion_impact(AppState& state, std::int64_t video_id) {
    // The store's answer is the starting point; the sizes found below are added to the total it
    // already carries.
    auto impact = TRY(media::deletion_impact(state.db, video_id));
    std::vector<std::filesystem::path> counted;
    for (const auto& f : TRY(derived_files(state, video_id))) {
        // Files that a deletion leaves in place have no `own` and are not counted. If the
        // activated and the enhanced path both lead to one file of 5000 bytes, the second entry is
        // found in `counted` and the total grows by 5000, not 10000.
        if (!f.own || std::find(counted.begin(), counted.end(), *f.own) != counted.end()) continue;
        counted.push_back(*f.own);
        std::error_code ec;
        const auto size = std::filesystem::file_size(*f.own, ec);
        // A size that cannot be read adds nothing, so one such file lowers the figure shown but
        // does not fail the request.
        if (!ec) impact.total_disk_bytes += static_cast<std::int64_t>(size);
    }
    return impact;
}

// Mode "media_only" removes the derived files and clears their paths but keeps the item;
// "media_and_data" also removes the item's media cache folder and its rows. Files go first and the
// database last. The answer lists the stored paths of files that could not be removed, so a
// success with a non-empty list is a partial one.
Result<std::vector<std::string>> delete_video(App& app, AppState& state, std::int64_t video_id,
                                              std::string mode, bool confirmed) {
    if (!confirmed) return fail("Deletion requires explicit user confirmation");
    const bool all_data = mode == "media_and_data";
    // An unknown mode is refused here, before the first file is touched. After this line
    // `all_data` being false can only mean "media_only".
    if (!all_data && mode != "media_only") return fail("Invalid deletion mode: " + mode);
    // Gathered before anything is removed: the canonical paths can be found only while the files
    // exist.
    const auto files = TRY(derived_files(state, video_id));
    if (all_data) {
        const auto cache = media::media_cache_path(video_id);
        // An item without a cache folder is normal, so a missing one is passed over.
        if (metadata_readable(cache)) {
            std::error_code ec;
            std::filesystem::remove_all(cache, ec);
            // Stopping here leaves the item's rows in place, so the deletion can be asked for
            // again.
            if (ec) return fail("Failed to delete media cache directory: " + ec.message());
        }
    }
    std::vector<std::string> not_removed;
    for (const auto& f : files) {
        if (!f.own) {
            logging::warn(kLog,
                          "delete_video {}: left {} in place: it is not a file the program made "
                          "in its own folders",
                          video_id, to_valid_utf8(f.stored));
            // A file left on purpose is logged but not added to the answer, which is kept for
            // removals that failed.
            continue;
        }
        std::error_code ec;
        std::filesystem::remove(*f.own, ec);
        // A file may already be gone at this point, because it lay in the cache folder removed
        // above or because two stored paths named it. Being gone is the wanted result, so it is
        // not reported.
        if (ec && ec != std::errc::no_such_file_or_directory) not_removed.push_back(f.stored);
    }
    // The clock value is held at zero or above, so a system clock set before the epoch does not
    // store a negative time.
    const std::int64_t now = std::max<std::int64_t>(now_ms(), 0);
    if (!all_data) {
        // The item remains in this mode, so its stored paths must go, or it would still point at
        // the files removed above.
        TRY(media::clear_derived_paths(state.db, video_id, now));
        return not_removed;
    }
    auto& notes = app.state<media::NoteMaintenance>();
    notes.schedule_legacy_note_cleanup(video_id);
    // The keepers are looked up here and handed to the store, so the deletion of the rows can
    // involve notes, cards and speakers without the store reaching into the app's states.
    const media::ItemDeletionHooks hooks{app.states().state<media::ItemNoteKeeper>(),
                                         app.states().state<media::ItemCardKeeper>(),
                                         app.states().state<media::ItemSpeakerKeeper>()};
    const auto note = TRY(media::delete_video_rows(state.db, video_id, hooks));
    // Scheduled after the rows are deleted, and only when the deletion names a note. A failed
    // deletion returns on the line before and schedules no reindexing.
    if (note) notes.schedule_note_reindex(*note);
    return not_removed;
}

// Prefers the sample in the installed resources, then the folder set at build time, then a
// relative one. The last two are returned without a look at their content; import_media_with_srt
// reports a missing video.
std::filesystem::path sample_folder() {
    if (auto res = resources_dir()) {
        const auto folder = *res / "sample";
        // The folder counts only if the video is in it, so resources without the sample lead to
        // the fallback instead of a failed import.
        if (metadata_readable(folder / "sample.mp4")) return folder;
    }
#ifdef VELLUMORA_SAMPLE_FALLBACK_DIR
    return VELLUMORA_SAMPLE_FALLBACK_DIR;
#else
    // Relative, so it is resolved against the working directory of the process.
    return "resources/sample";
#endif
}

// Can be run again for the same source: the copied file is reused, the row is found by its path,
// and the cues are replaced. The steps are not one transaction, so a subtitle file that fails to
// parse leaves the copy and the row behind.
Result<media::OpenedVideo> import_media_with_srt(const db::DbPool& pool,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& target_folder,
                                                 const std::filesystem::path& srt,
                                                 const std::string& title,
                                                 media::ItemLanguageHooks* language) {
    if (!metadata_readable(source)) return fail("sample video not found: " + source.string());
    std::error_code ec;
    // A folder that already exists is not an error for this call.
    std::filesystem::create_directories(target_folder, ec);
    if (ec) return fail(ec.message());
    auto name = media::file_name_of(source);
    if (!name) return fail("sample has no file name");
    const auto dest = target_folder / *name;
    // An existing copy is kept. Without this test a second import would fail, since copy_file
    // reports an error when the target exists and no overwrite option is given.
    if (!metadata_readable(dest)) {
        std::filesystem::copy_file(source, dest, ec);
        if (ec) return fail(ec.message());
    }
    const std::string dest_text = dest.string();
    const auto row = TRY(media::upsert_video_by_path(pool, dest_text, title));
    // The path may belong to an item deleted earlier, and importing it again is meant to bring it
    // back. The id comes from the row found or made just above.
    TRY(media::undelete_video(pool, row.id));
    const auto cues = TRY(subtitles::parse_srt_file(srt.string()));
    TRY(subtitles::replace_cues_plain(pool, row.id, plain_cues(cues), language));
    auto list = TRY(subtitles::list_cues(pool, row.id));
    return media::OpenedVideo{row.id, std::move(list),    dest_text,
                              title,  row.activated_path, row.is_enhanced};
}

Result<media::OpenedVideo> import_sample(App& app, AppState& state) {
    const auto folder = sample_folder();
    // The item plays from a copy in the data folder, so it does not depend on the place the
    // resources were found in this time.
    return import_media_with_srt(state.db, folder / "sample.mp4", app_data_dir() / "samples",
                                 folder / "sample.srt", kSampleTitle, language_hooks(app).get());
}

std::string convert_webm_to_mp4(std::int64_t /*video_id*/, std::string webm_path) {
    return webm_path;
}

// ---- Derived media: waveform, pitch, spectrogram, scrub previews, frame rate, clips, loudness
//
// These bodies answer later (Reply): their ffmpeg runs and file work go to the runtime's
// blocking pool, so the command workers stay free while media is decoded. A build of an item's
// derived file holds that item's build lock (AppState), so a second request for the same item
// waits, holding no thread, and then finds the file built.

// Runs `work` on the blocking pool and answers with its result; a fault inside it answers
// `fault_prefix` and its text.
template <class T, class Work>
void answer_from_blocking_pool(App& app, Reply<T> reply, std::string fault_prefix, Work work) {
    // The handler returns before `work` runs, so everything it needs is moved into the closure;
    // `work` must not hold references to the handler's locals. The closure is mutable because
    // replying and running the work may change what it owns.
    app.runtime().spawn_blocking([reply = std::move(reply), prefix = std::move(fault_prefix),
                                  work = std::move(work)]() mutable {
        try {
            // An error that `work` returns as a Result is passed on unchanged. The prefix is added
            // only to the text of a thrown exception, which is turned into an answer here so the
            // request does not stay open.
            reply(work());
        } catch (const std::exception& e) {
            reply(fail(prefix + e.what()));
        }
    });
}

// The same, holding the item's lock of `locks` while `work` runs.
template <class T, class Work>
void answer_under_item_lock(App& app, KeyedAsyncMutex& locks, std::int64_t video_id, Reply<T> reply,
                            std::string fault_prefix, Work work) {
    // The lock is awaited through a callback rather than by blocking. The Guard parameter has no
    // name but lives until the callback returns, so the lock covers both the work and the reply. A
    // build is therefore complete before the next request for that item looks for its file.
    locks.of(video_id)->lock(blocking_pool(app.runtime()),
                             [reply = std::move(reply), prefix = std::move(fault_prefix),
                              work = std::move(work)](AsyncMutex::Guard) mutable {
                                 try {
                                     reply(work());
                                 } catch (const std::exception& e) {
                                     reply(fail(prefix + e.what()));
                                 }
                             });
}

void get_waveform(App& app, std::shared_ptr<AppState> state, Reply<ByteBody> reply,
                  std::string video_path, std::int64_t video_id) {
    // The captured shared pointer keeps AppState alive until the work is done, however long it
    // waits for the lock. Inside, it gives access to the database and to the tracked ffmpeg
    // processes.
    answer_under_item_lock(
        app, state->peak_locks, video_id, std::move(reply), "peak load task: ",
        [state, video_path = std::move(video_path), video_id]() -> Result<ByteBody> {
            const auto path = TRY(media::peak_file_path(video_id));
            // A default LevelChoice is used here, where get_waveform_zoom names a target. The
            // header's duration is unsigned and the stored one signed, so it is capped below at
            // the largest signed value; without the cap, a larger number would turn negative in
            // the cast.
            auto answer = TRY(media::waveform_reply(path, video_path, media::LevelChoice{},
                                                    &state->ffmpeg_processes));
            // Recorded on every call, not only after a build; a failure changes nothing here.
            (void)media::set_audio_duration_ms(
                state->db, video_id,
                static_cast<std::int64_t>(std::min<std::uint64_t>(
                    answer.header.duration_ms, std::numeric_limits<std::int64_t>::max())));
            return ByteBody{std::move(answer.bytes)};
        });
}

void get_waveform_zoom(App& app, std::shared_ptr<AppState> state, Reply<ByteBody> reply,
                       std::string video_path, std::int64_t video_id,
                       std::uint32_t target_samples_per_peak) {
    // Takes the same lock as get_waveform, because both work on the item's one peak file. A zoom
    // request that arrives during a build waits for it.
    answer_under_item_lock(app, state->peak_locks, video_id, std::move(reply), "peak zoom task: ",
                           [state, video_path = std::move(video_path), video_id,
                            target_samples_per_peak]() -> Result<ByteBody> {
                               const auto path = TRY(media::peak_file_path(video_id));
                               // Asks for a level by the wanted number of samples per peak instead
                               // of the default rule. The audio duration is not recorded on this
                               // path.
                               const media::LevelChoice choice{media::LevelChoice::Rule::Target,
                                                               target_samples_per_peak};
                               auto answer = TRY(media::waveform_reply(path, video_path, choice,
                                                                       &state->ffmpeg_processes));
                               return ByteBody{std::move(answer.bytes)};
                           });
}

Result<std::optional<std::string>> get_waveform_view_mode(AppState& state, std::int64_t video_id) {
    return media::waveform_view_mode_get(state.db, video_id);
}

Result<void> set_waveform_view_mode(AppState& state, std::int64_t video_id, std::string mode) {
    return media::update_waveform_view_mode(state.db, video_id, mode);
}

void get_pitch_contour(App& app, std::shared_ptr<AppState> state, Reply<ByteBody> reply,
                       std::string video_path, std::int64_t video_id) {
    // Pitch and spectrogram share analysis_locks because both work from the same set of cache
    // paths. The waveform has a separate lock set, so it can be built for an item while its pitch
    // is being worked out.
    answer_under_item_lock(
        app, state->analysis_locks, video_id, std::move(reply), "pitch load task: ",
        [state, video_path = std::move(video_path), video_id]() -> Result<ByteBody> {
            const auto paths = TRY(media::analysis_cache_paths(video_id));
            return ByteBody{TRY(media::pitch_reply(paths, video_path, &state->ffmpeg_processes))};
        });
}

void get_spectrogram(App& app, std::shared_ptr<AppState> state, Reply<ByteBody> reply,
                     std::string video_path, std::int64_t video_id) {
    answer_under_item_lock(
        app, state->analysis_locks, video_id, std::move(reply), "spec load task: ",
        [state, video_path = std::move(video_path), video_id]() -> Result<ByteBody> {
            const auto paths = TRY(media::analysis_cache_paths(video_id));
            return ByteBody{
                TRY(media::spectrogram_reply(paths, video_path, &state->ffmpeg_processes))};
        });
}

// Waits for the sheet's ffmpeg run without holding its slot, so the exit path can still stop it.
Result<media::SpriteIndex> run_sprite_build(AppState& state, const std::filesystem::path& dir,
                                            const media::SpritePlan& plan,
                                            const std::string& ffmpeg,
                                            const std::vector<std::string>& args) {
    // The arguments are checked before the process starts, so a refusal leaves no process and no
    // temporary image to clear up.
    TRY(media::check_file_args(args));
    auto slot = TRY(spawn_ffmpeg(state, ffmpeg, args));
    std::string err;
    {
        // Stream 2 is the standard error output. It is read to its end before the wait, because a
        // process that fills the pipe with nobody reading would block and never exit. The scope
        // closes the descriptor before the wait begins.
        UniqueFd stream = media::take_output(*slot, 2);
        err = read_fd_all(stream.get());
    }
    auto status = media::finish_tracked(*slot);
    // Needed on the two paths below that return before commit_sprite is given the plan.
    auto remove_temp = [&] {
        std::error_code ec;
        std::filesystem::remove(plan.temp_image, ec);
    };
    if (!status) {
        remove_temp();
        return fail("scrub sprite: ffmpeg wait failed: " + status.error().text());
    }
    // The wait itself went well but there was no exit status to collect, as the handle had already
    // been taken from the slot. This is kept apart from a wait that failed.
    if (!*status) {
        remove_temp();
        return fail("scrub sprite: ffmpeg child handle already consumed");
    }
    // The first star opens the Result and the second the optional, both tested above. A failed
    // ffmpeg exit is not judged here: the status and the error text go on together.
    return media::commit_sprite(dir, plan, **status, err);
}

// To be called with the item's scrub lock held, as ensure_scrub_sprite does; otherwise two builds
// for one item could work in the same folder at once.
Result<media::ScrubSprite> scrub_sprite_locked(AppState& state, const std::filesystem::path& dir,
                                               const std::string& video_path) {
    const auto sheet = to_valid_utf8(media::sprite_sheet_path(dir).string());
    // Answering from a current index comes first, so a sheet already built is served without
    // probing the video and even when ffmpeg is not installed.
    if (media::sprite_index_current(dir, video_path)) {
        return media::ScrubSprite{sheet, TRY(media::read_sprite_index(dir))};
    }
    const auto duration = media::probe_duration(video_path);
    if (!duration) return fail("scrub sprite: could not determine duration");
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found. Install with: brew install ffmpeg");
    const auto plan = TRY(media::plan_sprite(dir, video_path, *duration));
    const std::string temp = plan.temp_image.string();
    // The temporary path is passed to ffmpeg as text, so a cache path that is not valid UTF-8 is
    // refused before the process starts.
    if (!is_valid_utf8(temp)) return fail("scrub sprite: non-UTF-8 cache path");
    const auto args = media::sprite_ffmpeg_args(video_path, plan, temp);
    // The result is kept instead of being unwrapped with TRY, so that the emptied process slot is
    // dropped after a failed build as well as after a good one.
    auto index = run_sprite_build(state, dir, plan, *ffmpeg, args);
    state.ffmpeg_processes.drop_empty();
    if (!index) return std::unexpected(std::move(index).error());
    return media::ScrubSprite{sheet, std::move(*index)};
}

void ensure_scrub_sprite(App& app, std::shared_ptr<AppState> state, Reply<media::ScrubSprite> reply,
                         std::string video_path, std::int64_t video_id) {
    // Resolved before the lock is asked for, so a failure is answered at once without waiting
    // behind another build.
    auto dir = media::media_cache_dir(video_id);
    if (!dir) return reply(std::unexpected(std::move(dir).error()));
    answer_under_item_lock(app, state->scrub_locks, video_id, std::move(reply),
                           "scrub sprite build task: ",
                           [state, dir = std::move(*dir), video_path = std::move(video_path)] {
                               return scrub_sprite_locked(*state, dir, video_path);
                           });
}

void get_video_fps(App& app, Reply<Json> reply, std::string video_path) {
    answer_from_blocking_pool(app, std::move(reply), "", [video_path = std::move(video_path)] {
        const auto rate = media::probe_frame_rate(video_path);
        // A rate that cannot be found is answered as null, not as an error. The return type is
        // spelled out because the lambda's own type is deduced and must be a Result for the reply.
        return Result<Json>(rate ? json_f32(*rate) : Json(nullptr));
    });
}

std::string not_a_save_target(const std::string& out_path) {
    return out_path + " was not chosen through a save dialog, so no clip is written there.";
}

// The source and the save target are checked on the calling thread, so a refusal does not wait for
// the pool. `picked` is a reference and is used only in those checks; it is not captured by the
// work that runs later.
void export_media_clip(App& app, shell::PickedFilesState& picked, Reply<void> reply,
                       std::string video_path, std::int64_t start_ms, std::int64_t end_ms,
                       std::string out_path, bool as_video) {
    if (!metadata_readable(video_path)) return reply(fail("source media unavailable"));
    // "-y" overwrites whatever the path names: only a file the learner chose to write is cut to.
    if (!picked.is_save_target(out_path)) return reply(fail(not_a_save_target(out_path)));
    // The longest clip, in milliseconds: 90 seconds.
    constexpr std::int64_t kMaxClipMs = 90000;
    constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
    // A negative start is moved to zero before the end is worked out, so the limits below are
    // measured from the start really used.
    const std::int64_t start = std::max<std::int64_t>(start_ms, 0);
    std::int64_t end = end_ms;
    // An empty or reversed range becomes a clip of one millisecond: start 5000 with end 4000 gives
    // end 5001. At the largest possible start the end stays equal to it, since adding one would
    // overflow.
    if (end <= start) end = start == kTop ? kTop : start + 1;
    // Start 10000 with end 200000 is cut to end 100000. The first test keeps `start + kMaxClipMs`
    // from overflowing; when it fails, fewer than 90000 ms remain up to the largest value, so the
    // range cannot be too long anyway.
    if (start <= kTop - kMaxClipMs && end > start + kMaxClipMs) end = start + kMaxClipMs;
    answer_from_blocking_pool(
        app, std::move(reply), "clip task: ",
        [video_path = std::move(video_path), out_path = std::move(out_path), start, end,
         as_video]() -> Result<void> {
            const auto ffmpeg = media::ffmpeg_path();
            if (!ffmpeg) return fail("ffmpeg not found — install with: brew install ffmpeg");
            return as_video
                       ? media::ffmpeg_video_clip_mp4(*ffmpeg, video_path, start, end, out_path)
                       : media::ffmpeg_audio_clip_mp3(*ffmpeg, video_path, start, end, out_path);
        });
}

void analyze_loudness(App& app, std::shared_ptr<AppState> state, Reply<double> reply,
                      std::string input_path) {
    // A known value is answered on the calling thread, without a pool task or a look for ffmpeg.
    if (auto known = state->loudness_cache.find(input_path)) return reply(*known);
    answer_from_blocking_pool(
        app, std::move(reply),
        "Task failed: ", [state, input_path = std::move(input_path)]() -> Result<double> {
            const auto ffmpeg = media::locate_ffmpeg();
            if (!ffmpeg) return fail("ffmpeg not found — install with: brew install ffmpeg");
            const double lufs =
                TRY(media::measure_loudness(*ffmpeg, input_path, state->ffmpeg_processes));
            // Reached only after a successful measurement, so a failure is not remembered and the
            // next request measures again.
            state->loudness_cache.store(input_path, lufs);
            return lufs;
        });
}

}  // namespace

// The names in each list stand for the handler's parameters by position, so both must change
// together. Where neighbouring parameters have the same type, as videoId and folderId or startMs
// and endMs do, the compiler cannot notice a swap.
void register_media_commands(CommandRegistry& r) {
    r.add_async("open_video", {"app", "state", "videoPath", "srtPath"}, open_video);
    r.add_async("get_all_videos", {"state"}, get_all_videos);
    r.add_async("get_video_by_id", {"state", "videoId"}, get_video_by_id);
    r.add_async("set_video_title", {"state", "videoId", "title"}, set_video_title);
    r.add_async("find_relink_candidate", {"state", "newPath"}, find_relink_candidate);
    r.add_async("relink_video", {"state", "videoId", "newPath"}, relink_video);
    r.add_async("list_folders", {"state"}, list_folders);
    r.add_async("create_folder", {"state", "name", "color"}, create_folder);
    r.add_async("rename_folder", {"state", "folderId", "name"}, rename_folder);
    r.add_async("delete_folder", {"state", "folderId"}, delete_folder);
    r.add_async("set_video_folder", {"state", "videoId", "folderId"}, set_video_folder);
    r.add_async("list_labels", {"state"}, list_labels);
    r.add_async("create_label", {"state", "name", "color"}, create_label);
    r.add_async("rename_label", {"state", "labelId", "name"}, rename_label);
    r.add_async("set_label_color", {"state", "labelId", "color"}, set_label_color);
    r.add_async("delete_label", {"state", "labelId"}, delete_label);
    r.add_async("set_label_order", {"state", "labelIds"}, set_label_order);
    r.add_async("add_label_to_video", {"state", "videoId", "labelId"}, add_label_to_video);
    r.add_async("remove_label_from_video", {"state", "videoId", "labelId"},
                remove_label_from_video);
    r.add_async("set_videos_folder", {"state", "videoIds", "folderId"}, set_videos_folder);
    r.add_async("add_label_to_videos", {"state", "videoIds", "labelId"}, add_label_to_videos);
    r.add_async("remove_label_from_videos", {"state", "videoIds", "labelId"},
                remove_label_from_videos);
    r.add_async("open_url", {"picked", "opener", "url"}, open_url);
    r.add_async("open_note_link", {"opener", "url"}, open_note_link);
    r.add_async("save_text_dialog", {"dialogs", "picked", "defaultName", "content", "filters"},
                save_text_dialog);
    r.add_async("pick_text_file", {"dialogs", "picked", "filters", "title"}, pick_text_file);
    r.add_async("read_subtitle_file", {"picked", "path"}, read_subtitle_file);
    r.add_async("get_deletion_impact", {"state", "videoId"}, get_deletion_impact);
    r.add_async("delete_video", {"app", "state", "videoId", "mode", "confirmed"}, delete_video);
    r.add_async("import_sample", {"app", "state"}, import_sample);
    r.add_async("convert_webm_to_mp4", {"videoId", "webmPath"}, convert_webm_to_mp4);
    // A handler with "reply" in its list returns nothing and answers through that object, possibly
    // after it has returned. Each of its paths, early refusals included, must therefore reach a
    // reply.
    r.add_async("get_waveform", {"app", "state", "reply", "videoPath", "videoId"}, get_waveform);
    r.add_async("get_waveform_zoom",
                {"app", "state", "reply", "videoPath", "videoId", "targetSamplesPerPeak"},
                get_waveform_zoom);
    r.add_async("get_waveform_view_mode", {"state", "videoId"}, get_waveform_view_mode);
    r.add_async("set_waveform_view_mode", {"state", "videoId", "mode"}, set_waveform_view_mode);
    r.add_async("get_pitch_contour", {"app", "state", "reply", "videoPath", "videoId"},
                get_pitch_contour);
    r.add_async("get_spectrogram", {"app", "state", "reply", "videoPath", "videoId"},
                get_spectrogram);
    r.add_async("ensure_scrub_sprite", {"app", "state", "reply", "videoPath", "videoId"},
                ensure_scrub_sprite);
    r.add_async("get_video_fps", {"app", "reply", "videoPath"}, get_video_fps);
    r.add_async("export_media_clip",
                {"app", "picked", "reply", "videoPath", "startMs", "endMs", "outPath", "asVideo"},
                export_media_clip);
    r.add_async("analyze_loudness", {"app", "state", "reply", "inputPath"}, analyze_loudness);
}

}  // namespace commands
}  // namespace vellumora
