/*
 * Turns each record of the subtitle stores into one JSON object, with an overload per record type
 * so that a container of records can be written by the same call. An overload opens the object,
 * hands over each field under a literal key and closes it, keeping no state outside the writer.
 * Since the keys are literals, renaming a C++ field leaves the output as it was, and a new field
 * stays out of the JSON until a line for it is added here.
 */
#include "subtitles/records.hpp"

#include "core/json.hpp"

namespace vellumora::subtitles {

void write_json(JsonWriter& w, const SubtitleTrack& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("video_id", r.video_id);
    w.member("name", r.name);
    w.member("source", r.source);
    w.member("lang", r.lang);
    w.member("cues_json", r.cues_json);
    w.member("position", r.position);
    w.member("created_at", r.created_at);
    w.member("is_second", r.is_second);
    w.end_object();
}

// The two lists are arrays of records, so a change to the SubtitleTrack overload above also
// changes what a promotion sends.
void write_json(JsonWriter& w, const PromoteResult& r) {
    w.begin_object();
    w.member("subtitles", r.subtitles);
    w.member("tracks", r.tracks);
    w.member("second_track_id", r.second_track_id);
    w.end_object();
}

void write_json(JsonWriter& w, const Speaker& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("role", r.role);
    w.member("hue", r.hue);
    w.member("image", r.image);
    w.member("description", r.description);
    w.member("tags", r.tags);
    w.member("media_count", r.media_count);
    w.member("created_at", r.created_at);
    w.member("updated_at", r.updated_at);
    w.member("pinned_at", r.pinned_at);
    w.end_object();
}

void write_json(JsonWriter& w, const MediaEntity& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("speaker_id", r.speaker_id);
    w.member("video_id", r.video_id);
    w.member("name", r.name);
    w.member("role", r.role);
    w.member("hue", r.hue);
    w.member("image", r.image);
    w.member("description", r.description);
    w.member("tags", r.tags);
    w.end_object();
}

void write_json(JsonWriter& w, const SpeakerMediaItem& r) {
    w.begin_object();
    w.member("video_id", r.video_id);
    w.member("video_title", r.video_title);
    w.member("video_path", r.video_path);
    w.member("video_activated_path", r.video_activated_path);
    w.member("entity_id", r.entity_id);
    w.member("subtitle_count", r.subtitle_count);
    w.member("total_duration_secs", r.total_duration_secs);
    w.member("first_subtitle", r.first_subtitle);
    w.end_object();
}

void write_json(JsonWriter& w, const WordTiming& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("video_id", r.video_id);
    w.member("start_time", r.start_time);
    w.member("end_time", r.end_time);
    w.member("text", r.text);
    w.member("speaker", r.speaker);
    // Passing the float directly would widen it to a double and print the widening: 0.9f would
    // come out as 0.8999999761581421 instead of 0.9.
    w.member("confidence", f32_for_json(r.confidence));
    w.member("prosody_json", r.prosody_json);
    w.end_object();
}

void write_json(JsonWriter& w, const VideoSection& r) {
    w.begin_object();
    // The key differs in spelling from the field here and in MediaInfo, so a key cannot be derived
    // from the member name.
    w.member("id", r.id);
    w.member("videoId", r.video_id);
    w.member("startMs", r.start_ms);
    w.member("title", r.title);
    w.end_object();
}

void write_json(JsonWriter& w, const MediaInfo& r) {
    w.begin_object();
    w.member("title", r.title);
    w.member("path", r.path);
    w.member("durationSecs", r.duration_secs);
    w.member("fileSizeBytes", r.file_size_bytes);
    w.member("createdAt", r.created_at);
    w.member("lastOpenedAt", r.last_opened_at);
    w.member("whisperModel", r.whisper_model);
    w.member("mainTrackLang", r.main_track_lang);
    w.member("kind", r.kind);
    w.end_object();
}

}  // namespace vellumora::subtitles
