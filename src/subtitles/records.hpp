#pragma once
// The records of the subtitle, track, section, word and speaker stores as they are read back and
// sent to the page. Each write_json writes every key once, in the order below, null for an
// absent value and for a real that is not finite. Texts that hold JSON (`cues_json`, `tags`,
// `prosody_json`) are written as strings, never parsed. Keys are snake_case except those of
// VideoSection and MediaInfo.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.hpp"
#include "media/records.hpp"

namespace vellumora::subtitles {

// An alternate subtitle track of an item; its cues stay the stored JSON text.
struct SubtitleTrack {
    std::int64_t id = 0;
    std::int64_t video_id = 0;
    std::string name;
    std::string source;
    std::optional<std::string> lang;
    std::string cues_json;
    std::int64_t position = 0;    // 1-based place among the item's tracks
    std::int64_t created_at = 0;  // ms since 1970
    bool is_second = false;       // the item's second subtitle line
};

// What promoting a track leaves: the new main cues, the tracks and the second-track choice.
struct PromoteResult {
    std::vector<media::Subtitle> subtitles;
    std::vector<SubtitleTrack> tracks;
    std::optional<std::int64_t> second_track_id;
};

// A speaker of the library. `image` is the stored picture file name in the store and the
// picture's absolute path (or null) in what the commands send.
struct Speaker {
    std::string id;
    std::string name;
    std::string role;
    std::int64_t hue = 200;
    std::optional<std::string> image;
    std::string description;
    std::string tags = "[]";
    std::int64_t media_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> pinned_at;
};

// A speaker as cast in one item, with that item's own copy of its fields. `image` is the
// speaker's picture (never the entity row's column), as in Speaker.
struct MediaEntity {
    std::string id;
    std::string speaker_id;
    std::int64_t video_id = 0;
    std::string name;
    std::string role;
    std::int64_t hue = 200;
    std::optional<std::string> image;
    std::string description;
    std::string tags = "[]";
};

// One item in which a speaker has an entity, with that entity's cues counted.
struct SpeakerMediaItem {
    std::int64_t video_id = 0;
    std::string video_title;
    std::string video_path;
    std::optional<std::string> video_activated_path;
    std::string entity_id;
    std::int64_t subtitle_count = 0;
    double total_duration_secs = 0;
    std::optional<std::string> first_subtitle;
};

// One recognised word; times in milliseconds.
struct WordTiming {
    std::int64_t id = 0;
    std::int64_t video_id = 0;
    std::int64_t start_time = 0;
    std::int64_t end_time = 0;
    std::string text;
    std::optional<std::string> speaker;
    float confidence = 0;  // written in its shortest 32-bit form
    std::optional<std::string> prosody_json;
};

// A section of an item (keys id, videoId, startMs, title).
struct VideoSection {
    std::int64_t id = 0;
    std::int64_t video_id = 0;
    std::int64_t start_ms = 0;
    std::string title;
};

// The stored facts of one item (keys title, path, durationSecs, fileSizeBytes, createdAt,
// lastOpenedAt, whisperModel, mainTrackLang, kind).
struct MediaInfo {
    std::string title;
    std::string path;
    std::optional<double> duration_secs;
    std::optional<std::int64_t> file_size_bytes;
    std::optional<std::string> created_at;
    std::optional<std::int64_t> last_opened_at;
    std::optional<std::string> whisper_model;
    std::optional<std::string> main_track_lang;
    std::string kind = "media";
};

void write_json(JsonWriter& w, const SubtitleTrack& r);
void write_json(JsonWriter& w, const PromoteResult& r);
void write_json(JsonWriter& w, const Speaker& r);
void write_json(JsonWriter& w, const MediaEntity& r);
void write_json(JsonWriter& w, const SpeakerMediaItem& r);
void write_json(JsonWriter& w, const WordTiming& r);
void write_json(JsonWriter& w, const VideoSection& r);
void write_json(JsonWriter& w, const MediaInfo& r);

}  // namespace vellumora::subtitles
