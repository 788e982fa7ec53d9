#pragma once
// The records of the media library as the store reads them and the page receives them. Each
// record's write_json writes every key once, in the declared order, with null for an absent value
// and null for a real that is not finite; strings that hold JSON text (`highlights`) are passed
// through as strings, never parsed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.hpp"

namespace vellumora::media {

// A label as attached to a library item.
struct VideoLabel {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> color;
};

// A library item as listed (kind 'media' only).
struct Video {
    std::int64_t id = 0;
    std::string path;
    std::string title;
    std::string created_at;  // CURRENT_TIMESTAMP text; "" when NULL
    std::int64_t subtitle_count = 0;
    std::optional<std::string> activated_path;
    bool is_enhanced = false;
    std::optional<double> duration_secs;
    std::optional<std::string> whisper_model;
    std::optional<std::int64_t> deleted_at;
    std::optional<std::int64_t> folder_id;
    std::optional<std::int64_t> last_opened_at;
    std::optional<std::string> quillmere_import_title;
    std::optional<std::int64_t> quillmere_import_at;
    std::optional<std::int64_t> quillmere_import_cue_count;
    std::vector<VideoLabel> labels;
    bool media_missing = false;
};

// One cue of an item's main subtitles; times in seconds.
struct Subtitle {
    std::int64_t id = 0;
    std::int64_t video_id = 0;
    double start_time = 0;
    double end_time = 0;
    std::string text;
    std::optional<std::string> speaker;
    bool is_edited = false;
    std::string note;
    std::string marker_color = "none";
    std::optional<std::string> entity_id;
    std::optional<std::string> text_secondary;
    std::string highlights = "[]";
};

// The blocks of a subtitle file that gave no cue: how many, and the first line of the first.
struct SkippedBlocks {
    std::size_t count = 0;
    std::string first_line;
};

// The answer of open_video: written as the array [videoId, subtitles, activatedPath, isEnhanced],
// followed by {"skippedBlocks", "firstSkippedLine"} when the subtitle file read had blocks that
// gave no cue.
struct OpenResult {
    std::int64_t video_id = 0;
    std::vector<Subtitle> subtitles;
    std::optional<std::string> activated_path;
    bool is_enhanced = false;
    std::optional<SkippedBlocks> skipped;
};

// The answer of import_sample (camelCase keys).
struct OpenedVideo {
    std::int64_t video_id = 0;
    std::vector<Subtitle> subtitles;
    std::string path;
    std::string title;
    std::optional<std::string> activated_path;
    bool is_enhanced = false;
};

struct Folder {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> color;
    std::int64_t sort_order = 0;
    std::int64_t created_at = 0;
    std::int64_t video_count = 0;  // every item in the folder, removed ones included
};

struct Label {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> color;
    std::int64_t created_at = 0;
    std::int64_t video_count = 0;  // live items only
};

// A library item that a newly picked file may be the moved copy of.
struct RelinkCandidate {
    std::int64_t video_id = 0;
    std::string title;
    std::string old_path;
};

// What deleting one item would remove.
struct DeletionImpact {
    std::int64_t subtitle_count = 0;
    std::int64_t vocab_card_count = 0;
    std::int64_t vocab_cards_with_audio = 0;
    std::int64_t review_log_count = 0;
    std::int64_t note_embedding_count = 0;
    // What the deletion frees on disk: the item's derived files it removes (the command fills it,
    // as it alone judges which stored paths are the program's own files).
    std::int64_t total_disk_bytes = 0;
    bool has_media_file = false;
    bool is_already_media_deleted = false;
};

void write_json(JsonWriter& w, const VideoLabel& r);
void write_json(JsonWriter& w, const Video& r);
void write_json(JsonWriter& w, const Subtitle& r);
void write_json(JsonWriter& w, const OpenResult& r);
void write_json(JsonWriter& w, const OpenedVideo& r);
void write_json(JsonWriter& w, const Folder& r);
void write_json(JsonWriter& w, const Label& r);
void write_json(JsonWriter& w, const RelinkCandidate& r);
void write_json(JsonWriter& w, const DeletionImpact& r);

}  // namespace vellumora::media
