#pragma once
// The notes' records as the commands answer them and the events carry them: every key written
// every time, in the order below, an absent value as null. AiSource is the one record read from
// the page.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vellumora {
class JsonWriter;
}

namespace vellumora::notes {

// One row of the notes table. `trashed_from_video_id` stays inside the store.
struct Note {
    std::int64_t id = 0;
    std::optional<std::int64_t> video_id;
    std::optional<std::string> title;
    std::string body;
    std::int64_t rev = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> deleted_at;
};

// One element of the note list and of the trash list.
struct NoteListItem {
    std::int64_t id = 0;
    std::optional<std::int64_t> video_id;
    std::string kind;   // "video" or "standalone"
    std::string title;  // the display title
    std::string preview;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool media_removed = false;
    std::optional<std::int64_t> deleted_at;
};

struct NoteRestoreResult {
    Note note;
    bool relinked = false;
    bool fell_back = false;
};

// "saved" carries rev and updated_at; "conflict" carries the stored body and rev.
struct NoteSaveResult {
    enum class Kind { Saved, Conflict };
    Kind kind = Kind::Saved;
    std::int64_t rev = 0;
    std::int64_t updated_at = 0;
    std::string body;
};

// A note as the memory index reads it: its display title and its HTML.
struct NoteForIndex {
    std::int64_t id = 0;
    std::optional<std::int64_t> video_id;
    std::string title;
    std::string body;
};

// The payloads of "note-changed" and "note-trashed".
struct NoteChanged {
    std::int64_t note_id = 0;
    std::optional<std::int64_t> video_id;
    std::int64_t rev = 0;
};
struct NoteTrashed {
    std::int64_t note_id = 0;
};

// One element of the study-notes list of the vocabulary screens.
struct StudyNoteListItem {
    std::int64_t video_id = 0;
    std::string video_title;
    std::string preview;
    std::uint64_t char_count = 0;
};

// Where an appended note section came from.
enum class AiSource { Voice, Analysis, Feedback, Scheduler };

// "voice", "analysis", "feedback" or "scheduler".
[[nodiscard]] std::string_view ai_source_name(AiSource source);
// The enumeration from its name, compared exactly; any other word fails with "unknown variant
// `{word}`, expected one of `voice`, `analysis`, `feedback`, `scheduler`".
[[nodiscard]] std::expected<AiSource, std::string> parse_ai_source(std::string_view word);
// The argument value: a string holding the name, or an object with exactly one key (the name)
// whose value is null. Other kinds fail with "invalid type: {found}, expected string or map";
// an object with no key or several with "invalid value: map, expected map with a single key".
[[nodiscard]] std::expected<AiSource, std::string> read_ai_source(const nlohmann::json& value);

void write_json(JsonWriter& w, const Note& r);
void write_json(JsonWriter& w, const NoteListItem& r);
void write_json(JsonWriter& w, const NoteRestoreResult& r);
void write_json(JsonWriter& w, const NoteSaveResult& r);
void write_json(JsonWriter& w, const NoteChanged& r);
void write_json(JsonWriter& w, const NoteTrashed& r);
void write_json(JsonWriter& w, const StudyNoteListItem& r);

}  // namespace vellumora::notes
