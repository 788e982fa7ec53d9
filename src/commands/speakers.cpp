/*
 * Serves the speaker library and the cast of single items: handlers call the subtitles layer for
 * rows and picture files, and turn stored picture names into paths before a speaker or entity is
 * returned. A picture lives in two places, as a file and as a reference in the database, and the
 * steps are ordered around that. A new file is written before the row names it, and old files are
 * removed after the row has changed. Errors from that last clean-up are dropped on purpose with a
 * (void) cast, because the row is already stored by then.
 */
#include "commands/speakers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "commands/subtitle_args.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "subtitles/speaker_pictures.hpp"
#include "subtitles/speakers.hpp"

namespace vellumora::commands {
namespace {

using subtitles::ImageOp;
using subtitles::MediaEntity;
using subtitles::Speaker;

// Clamps a negative clock reading to 0, so stored times are not below zero: -5 becomes 0, while
// 1000 stays 1000.
std::int64_t now_or_zero() { return std::max<std::int64_t>(now_ms(), 0); }

// What leaves the back end is a picture's absolute path, never the stored file name.
Speaker with_picture_path(Speaker s) {
    // The field holds a file name before this line and a path after it, so convert once, on the
    // way out, and do not write the result back to the database.
    s.image = subtitles::speaker_image_path_opt(s.image);
    return s;
}

MediaEntity with_picture_path(MediaEntity e) {
    e.image = subtitles::speaker_image_path_opt(e.image);
    return e;
}

// ---- The library

Result<std::vector<Speaker>> list_speakers(AppState& state) {
    // A failed query ends the command here through TRY; an empty library gives an empty list, not
    // an error.
    auto speakers = TRY(subtitles::library_speakers(state.db));
    for (auto& s : speakers) s = with_picture_path(std::move(s));
    return speakers;
}

// Makes the id first because the picture file is written under it before any row exists. Optional
// fields get defaults: input with just a name is stored with role "Speaker", hue 200, an empty
// description, the tag list "[]" and no picture.
Result<Speaker> create_speaker(AppState& state, subtitles::SpeakerInput input) {
    const std::int64_t now = now_or_zero();
    const std::string id = "s_" + new_time_id();
    std::optional<std::string> image;
    // A picture that cannot be written stops the command before the insert, so no row is made that
    // names a missing file.
    if (input.image_bytes) image = TRY(subtitles::write_speaker_image(id, *input.image_bytes));
    auto speaker = TRY(subtitles::insert_speaker(
        state.db, id, input.name, input.role.value_or("Speaker"), input.hue.value_or(200), image,
        input.description.value_or(""), input.tags.value_or("[]"), now));
    // Cleans up after the insert and keeps the file just written, which the new row names.
    if (image) (void)subtitles::remove_other_speaker_images(id, *image);
    return with_picture_path(std::move(speaker));
}

// Works out the picture reference first, then writes the whole row, then tidies the files. The row
// update takes the reference along with the other fields, so each kind of image_op has to settle
// what image holds beforehand.
Result<void> update_speaker(AppState& state, std::string id, subtitles::SpeakerPatch patch) {
    const std::int64_t now = now_or_zero();
    std::optional<std::string> image;
    switch (patch.image_op.kind) {
        case ImageOp::Kind::Keep:
            // The update below writes image whatever the kind, so Keep has to read the current
            // reference and hand it back; leaving it empty would drop the picture.
            image = TRY(subtitles::speaker_image(state.db, id));
            break;
        case ImageOp::Kind::Clear:
            // image stays empty, which takes the reference out of the row; the file itself goes
            // after the update.
            break;
        case ImageOp::Kind::Set:
            image = TRY(subtitles::write_speaker_image(id, patch.image_op.bytes));
            break;
    }
    // If this fails, the command returns before any old picture is removed, so the row still finds
    // the file it names.
    TRY(subtitles::update_speaker_rows(state.db, id, patch.name, patch.role, patch.hue, image,
                                       patch.description, patch.tags, now));
    // Old pictures go only once the row no longer names them.
    if (patch.image_op.kind == ImageOp::Kind::Clear) {
        (void)subtitles::remove_speaker_image(id);
    } else if (patch.image_op.kind == ImageOp::Kind::Set) {
        (void)subtitles::remove_other_speaker_images(id, *image);
    }
    return {};
}

Result<std::optional<std::int64_t>> set_speaker_pinned(AppState& state, std::string id,
                                                       bool pinned) {
    return subtitles::update_speaker_pinned(state.db, id, pinned, now_or_zero());
}

Result<void> delete_speaker(AppState& state, std::string id) {
    // The row goes first: if the deletion fails, the speaker is still there and so is its picture.
    TRY(subtitles::delete_speaker_row(state.db, id));
    (void)subtitles::remove_speaker_image(id);
    return {};
}

// Replaces just the picture: write the new file, point the row at it, then remove the others.
// Returns the path of the new picture, not the name that was stored.
Result<std::string> set_speaker_image(AppState& state, std::string speaker_id,
                                      std::vector<std::uint8_t> bytes) {
    const auto name = TRY(subtitles::write_speaker_image(speaker_id, bytes));
    TRY(subtitles::store_speaker_image_ref(state.db, speaker_id, name));
    (void)subtitles::remove_other_speaker_images(speaker_id, name);
    return subtitles::speaker_image_path(name);
}

Result<void> clear_speaker_image(AppState& state, std::string speaker_id) {
    // Storing nullopt removes the reference before the file is deleted, so the row does not point
    // at a file that is gone.
    TRY(subtitles::store_speaker_image_ref(state.db, speaker_id, std::nullopt));
    (void)subtitles::remove_speaker_image(speaker_id);
    return {};
}

Result<std::vector<subtitles::SpeakerMediaItem>> get_speaker_media(AppState& state,
                                                                   std::string speaker_id) {
    return subtitles::speaker_media(state.db, speaker_id);
}

Result<void> merge_speakers(AppState& state, subtitles::SpeakerMetricsMerge& metrics,
                            std::string source_id, std::string target_id) {
    // The metrics state goes into the merge call itself, so there is no second step to run here
    // afterwards.
    return subtitles::merge_speakers_tx(state.db, source_id, target_id, metrics);
}

// ---- The cast of an item

Result<std::vector<MediaEntity>> list_entities(AppState& state, std::int64_t video_id) {
    auto entities = TRY(subtitles::entities_of_video(state.db, video_id));
    for (auto& e : entities) e = with_picture_path(std::move(e));
    return entities;
}

// Makes a fresh "e_" id for the cast entry, separate from the library speaker's "s_" id; the
// result is an entity with its picture as a path.
Result<MediaEntity> attach_speaker_to_media(AppState& state, std::int64_t video_id,
                                            std::string speaker_id) {
    const std::string id = "e_" + new_time_id();
    return with_picture_path(TRY(subtitles::attach_speaker(state.db, id, speaker_id, video_id)));
}

Result<void> update_entity(AppState& state, std::string id, subtitles::SpeakerPatch patch) {
    // Passes on name, role, hue, description and tags. The patch type is shared with
    // update_speaker, but its image_op is not used here, so no picture file changes.
    return subtitles::update_entity_row(state.db, id, patch.name, patch.role, patch.hue,
                                        patch.description, patch.tags);
}

Result<void> detach_entity(AppState& state, std::int64_t video_id, std::string entity_id) {
    return subtitles::remove_entity_from_video(state.db, entity_id, video_id);
}

Result<std::int64_t> merge_entities(AppState& state, std::int64_t video_id, std::string source_id,
                                    std::string target_id) {
    return subtitles::merge_entity_rows(state.db, video_id, source_id, target_id);
}

Result<std::int64_t> reassign_entity_cues(AppState& state, std::int64_t video_id,
                                          std::string source_id, std::string target_id) {
    return subtitles::move_entity_cues(state.db, video_id, source_id, target_id);
}

Result<void> set_subtitle_entity(AppState& state, std::int64_t subtitle_id,
                                 std::optional<std::string> entity_id) {
    // entity_id may be absent, and is passed on as such rather than turned into an empty id.
    return subtitles::set_cue_entity(state.db, subtitle_id, entity_id);
}

}  // namespace

// Key order follows parameter order in each handler. SpeakerInput and SpeakerPatch are read by the
// ArgReader specialisations in subtitle_args.hpp, so that include must stay above these calls.
void register_speaker_commands(CommandRegistry& r) {
    r.add_async("list_speakers", {"state"}, list_speakers);
    r.add_async("create_speaker", {"state", "input"}, create_speaker);
    r.add_async("update_speaker", {"state", "id", "patch"}, update_speaker);
    r.add_async("set_speaker_pinned", {"state", "id", "pinned"}, set_speaker_pinned);
    r.add_async("delete_speaker", {"state", "id"}, delete_speaker);
    r.add_async("set_speaker_image", {"state", "speakerId", "bytes"}, set_speaker_image);
    r.add_async("clear_speaker_image", {"state", "speakerId"}, clear_speaker_image);
    r.add_async("get_speaker_media", {"state", "speakerId"}, get_speaker_media);
    r.add_async("merge_speakers", {"state", "metrics", "sourceId", "targetId"}, merge_speakers);
    r.add_async("list_entities", {"state", "videoId"}, list_entities);
    r.add_async("attach_speaker_to_media", {"state", "videoId", "speakerId"},
                attach_speaker_to_media);
    r.add_async("update_entity", {"state", "id", "patch"}, update_entity);
    r.add_async("detach_entity", {"state", "videoId", "entityId"}, detach_entity);
    r.add_async("merge_entities", {"state", "videoId", "sourceId", "targetId"}, merge_entities);
    r.add_async("reassign_entity_cues", {"state", "videoId", "sourceId", "targetId"},
                reassign_entity_cues);
    r.add_async("set_subtitle_entity", {"state", "subtitleId", "entityId"}, set_subtitle_entity);
}

}  // namespace vellumora::commands
