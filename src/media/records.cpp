/*
 * Turns the library's records into JSON by streaming them into a JsonWriter, with one overload for
 * each record type. Each overload opens and closes its own object or array, so one record can sit
 * inside another, as labels do in a video and cues do in an opened item. Nothing is kept between
 * calls except what the writer holds. The keys are literals apart from the field names, so
 * renaming a struct field leaves the JSON unchanged, while editing a literal changes what the page
 * receives.
 */
#include "media/records.hpp"

namespace vellumora::media {

void write_json(JsonWriter& w, const VideoLabel& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("color", r.color);
    w.end_object();
}

void write_json(JsonWriter& w, const Video& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("path", r.path);
    w.member("title", r.title);
    w.member("created_at", r.created_at);
    w.member("subtitle_count", r.subtitle_count);
    w.member("activated_path", r.activated_path);
    w.member("is_enhanced", r.is_enhanced);
    w.member("duration_secs", r.duration_secs);
    w.member("whisper_model", r.whisper_model);
    w.member("deleted_at", r.deleted_at);
    w.member("folder_id", r.folder_id);
    w.member("last_opened_at", r.last_opened_at);
    w.member("quillmere_import_title", r.quillmere_import_title);
    w.member("quillmere_import_at", r.quillmere_import_at);
    w.member("quillmere_import_cue_count", r.quillmere_import_cue_count);
    // These are VideoLabel elements with three keys each, not the five-key Label records.
    w.member("labels", r.labels);
    w.member("media_missing", r.media_missing);
    w.end_object();
}

void write_json(JsonWriter& w, const Subtitle& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("video_id", r.video_id);
    w.member("start_time", r.start_time);
    w.member("end_time", r.end_time);
    w.member("text", r.text);
    w.member("speaker", r.speaker);
    w.member("is_edited", r.is_edited);
    w.member("note", r.note);
    w.member("marker_color", r.marker_color);
    w.member("entity_id", r.entity_id);
    w.member("text_secondary", r.text_secondary);
    // The default "[]" therefore goes out as a two-character string, not as an empty array, and
    // the reader has to parse it a second time.
    w.member("highlights", r.highlights);
    w.end_object();
}

// Readers find these values by position, so a null activated path still has to take its place to
// keep is_enhanced at index 3.
void write_json(JsonWriter& w, const OpenResult& r) {
    w.begin_array();
    w.value(r.video_id);
    w.value(r.subtitles);
    w.value(r.activated_path);
    w.value(r.is_enhanced);
    // Without skipped blocks the array ends at four elements, with no null in fifth place; a count
    // of 2 adds a fifth element whose skippedBlocks is 2.
    if (r.skipped) {
        w.begin_object();
        // The count is an unsigned size_t; the cast gives the writer the same signed type as the
        // other integers here.
        w.member("skippedBlocks", static_cast<std::int64_t>(r.skipped->count));
        w.member("firstSkippedLine", r.skipped->first_line);
        w.end_object();
    }
    w.end_array();
}

void write_json(JsonWriter& w, const OpenedVideo& r) {
    w.begin_object();
    w.member("videoId", r.video_id);
    // Only the outer keys are camelCase: each cue inside keeps the snake_case keys of the Subtitle
    // overload, such as start_time.
    w.member("subtitles", r.subtitles);
    w.member("path", r.path);
    w.member("title", r.title);
    w.member("activatedPath", r.activated_path);
    w.member("isEnhanced", r.is_enhanced);
    w.end_object();
}

void write_json(JsonWriter& w, const Folder& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("color", r.color);
    w.member("sort_order", r.sort_order);
    w.member("created_at", r.created_at);
    w.member("video_count", r.video_count);
    w.end_object();
}

void write_json(JsonWriter& w, const Label& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("color", r.color);
    w.member("created_at", r.created_at);
    w.member("video_count", r.video_count);
    w.end_object();
}

void write_json(JsonWriter& w, const RelinkCandidate& r) {
    w.begin_object();
    w.member("video_id", r.video_id);
    w.member("title", r.title);
    w.member("old_path", r.old_path);
    w.end_object();
}

void write_json(JsonWriter& w, const DeletionImpact& r) {
    w.begin_object();
    w.member("subtitle_count", r.subtitle_count);
    w.member("vocab_card_count", r.vocab_card_count);
    w.member("vocab_cards_with_audio", r.vocab_cards_with_audio);
    w.member("review_log_count", r.review_log_count);
    w.member("note_embedding_count", r.note_embedding_count);
    // Has to be filled in before this call, since an untouched field goes out as 0 and not as
    // null.
    w.member("total_disk_bytes", r.total_disk_bytes);
    w.member("has_media_file", r.has_media_file);
    w.member("is_already_media_deleted", r.is_already_media_deleted);
    w.end_object();
}

}  // namespace vellumora::media
