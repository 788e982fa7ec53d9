/*
 * Turns note records into JSON through a JsonWriter and reads an AiSource back from a JSON value.
 * The write_json overloads share one shape: open an object, write the members in a fixed order,
 * close it; the restore result passes its whole note on as a nested member. Reading goes the other
 * way: read_ai_source unpacks the string or one-key object, parse_ai_source matches the word, and
 * ai_source_name supplies the spellings to match against.
 */
#include "notes/records.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace vellumora::notes {

std::string_view ai_source_name(AiSource source) {
    switch (source) {
        case AiSource::Voice:
            return "voice";
        case AiSource::Analysis:
            return "analysis";
        case AiSource::Feedback:
            return "feedback";
        case AiSource::Scheduler:
            return "scheduler";
    }
    // Reached only by a value outside the four enumerators, for example one cast from an integer.
    return "voice";
}

std::expected<AiSource, std::string> parse_ai_source(std::string_view word) {
    // Matching through ai_source_name keeps the spellings in one place. A new enumerator must
    // still be added to this list and to the message below, or its name would be written but
    // refused on reading.
    for (AiSource s :
         {AiSource::Voice, AiSource::Analysis, AiSource::Feedback, AiSource::Scheduler}) {
        if (ai_source_name(s) == word) return s;
    }
    return std::unexpected("unknown variant `" + std::string(word) +
                           "`, expected one of `voice`, `analysis`, `feedback`, `scheduler`");
}

std::expected<AiSource, std::string> read_ai_source(const nlohmann::json& value) {
    if (value.is_string()) return parse_ai_source(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) {
            return std::unexpected(
                std::string("invalid value: map, expected map with a single key"));
        }
        // With exactly one key, begin() is that entry. The name is checked before its value, so
        // {"voice": null} gives Voice, {"voice": 1} fails on the value, and {"other": 1} reports
        // the unknown name.
        auto it = value.begin();
        auto source = parse_ai_source(it.key());
        if (!source) return source;
        if (!it.value().is_null()) {
            return std::unexpected(mismatch_detail(it.value(), "unit variant"));
        }
        return source;
    }
    return std::unexpected(mismatch_detail(value, "string or map"));
}

void write_json(JsonWriter& w, const Note& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("video_id", r.video_id);
    w.member("title", r.title);
    w.member("body", r.body);
    w.member("rev", r.rev);
    w.member("created_at", r.created_at);
    w.member("updated_at", r.updated_at);
    w.member("deleted_at", r.deleted_at);
    w.end_object();
}

void write_json(JsonWriter& w, const NoteListItem& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("video_id", r.video_id);
    w.member("kind", r.kind);
    w.member("title", r.title);
    w.member("preview", r.preview);
    w.member("created_at", r.created_at);
    w.member("updated_at", r.updated_at);
    w.member("media_removed", r.media_removed);
    w.member("deleted_at", r.deleted_at);
    w.end_object();
}

void write_json(JsonWriter& w, const NoteRestoreResult& r) {
    w.begin_object();
    w.member("note", r.note);
    w.member("relinked", r.relinked);
    w.member("fell_back", r.fell_back);
    w.end_object();
}

void write_json(JsonWriter& w, const NoteSaveResult& r) {
    w.begin_object();
    // The kind decides which keys appear: a save leaves out the body, a conflict leaves out
    // updated_at.
    if (r.kind == NoteSaveResult::Kind::Saved) {
        w.member("kind", "saved");
        w.member("rev", r.rev);
        w.member("updated_at", r.updated_at);
    } else {
        w.member("kind", "conflict");
        w.member("body", r.body);
        w.member("rev", r.rev);
    }
    w.end_object();
}

void write_json(JsonWriter& w, const NoteChanged& r) {
    w.begin_object();
    w.member("note_id", r.note_id);
    w.member("video_id", r.video_id);
    w.member("rev", r.rev);
    w.end_object();
}

void write_json(JsonWriter& w, const NoteTrashed& r) {
    w.begin_object();
    w.member("note_id", r.note_id);
    w.end_object();
}

void write_json(JsonWriter& w, const StudyNoteListItem& r) {
    w.begin_object();
    w.member("video_id", r.video_id);
    w.member("video_title", r.video_title);
    w.member("preview", r.preview);
    // The count is unsigned, so it is cast to a signed 64-bit integer and written as a separate
    // key and value; the two calls must stay adjacent.
    w.key("char_count");
    w.integer(static_cast<std::int64_t>(r.char_count));
    w.end_object();
}

}  // namespace vellumora::notes
