/*
 * Turns the study records into ordered JSON for the page and reads stored segment lists back.
 * nlohmann finds the to_json overloads by argument type, so pushing a card or a segment into an
 * ordered_json array runs the matching overload: a mining result writes its cards, and a card
 * writes its segments. ordered_json keeps insertion order, so the order of the assignments is the
 * order of the keys in the text.
 */
#include "study/records.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace vellumora::study {
namespace {

using OJ = nlohmann::ordered_json;

// An absent value becomes an explicit null, so its key stays in the object.
template <class T>
OJ opt(const std::optional<T>& v) {
    return v ? OJ(*v) : OJ(nullptr);
}

// Given straight to nlohmann, a float would be widened to double, and 0.1f would print as
// 0.10000000149011612.
OJ opt_f32(const std::optional<float>& v) { return v ? OJ(f32_for_json(*v)) : OJ(nullptr); }

std::optional<SubtitleSegment> read_segment(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    auto id = get_i64(e, "id");
    auto text = get_string(e, "text");
    auto start = get_i64(e, "startMs");
    auto end = get_i64(e, "endMs");
    if (!id || !text || !start || !end) return std::nullopt;
    return SubtitleSegment{*id, std::move(*text), *start, *end};
}

}  // namespace

void to_json(OJ& j, const SubtitleSegment& s) {
    j = OJ::object();
    j["id"] = s.id;
    j["text"] = s.text;
    j["startMs"] = s.start_ms;
    j["endMs"] = s.end_ms;
}

Result<std::string> write_subtitle_segments(const std::vector<SubtitleSegment>& list) {
    OJ j = OJ::array();
    for (const auto& s : list) j.push_back(s);
    return dump_compact(j);
}

std::optional<std::vector<SubtitleSegment>> parse_subtitle_segments(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto doc = parse_strict(*text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<SubtitleSegment> out;
    out.reserve(doc->size());
    for (const auto& e : *doc) {
        auto s = read_segment(e);
        // One bad element rejects the whole list instead of shortening it, while "[]" gives an
        // empty list, not none.
        if (!s) return std::nullopt;
        out.push_back(std::move(*s));
    }
    return out;
}

SentenceCard sentence_card_from_row(SentenceCardRow row) {
    SentenceCard c;
    // The segments must be read before the next line moves the row, and its segments_json with it,
    // into the card.
    c.segments = parse_subtitle_segments(row.segments_json);
    c.row = std::move(row);
    return c;
}

void to_json(OJ& j, const SentenceCard& c) {
    const auto& r = c.row;
    j = OJ::object();
    j["cardId"] = r.card_id;
    j["videoId"] = opt(r.video_id);
    j["mediaTitle"] = r.media_title;
    j["subtitleId"] = r.subtitle_id;
    j["text"] = r.text;
    j["startMs"] = r.start_ms;
    j["endMs"] = r.end_ms;
    j["source"] = r.source;
    j["lastScore"] = opt_f32(r.last_score);
    j["learningState"] = r.learning_state;
    j["currentStepIndex"] = r.current_step_index;
    j["dueAtMs"] = opt(r.due_at_ms);
    j["clipAudioPath"] = opt(r.clip_audio_path);
    j["clipImagePath"] = opt(r.clip_image_path);
    j["status"] = r.status;
    // The page can tell a card with no readable list (null) from one whose list is empty ([]).
    if (c.segments) {
        OJ list = OJ::array();
        for (const auto& s : *c.segments) list.push_back(s);
        j["segments"] = std::move(list);
    } else {
        j["segments"] = nullptr;
    }
    j["contextAudioPath"] = opt(r.context_audio_path);
    j["contextText"] = opt(r.context_text);
    j["deckId"] = opt(r.deck_id);
    j["deckName"] = opt(r.deck_name);
    j["note"] = opt(r.note);
    j["tags"] = r.tags;
    j["intervalDays"] = r.interval_days;
    j["lastReviewMs"] = opt(r.last_review_ms);
    j["suspendedAt"] = opt(r.suspended_at);
    j["createdAt"] = r.created_at;
    j["cardKind"] = r.card_kind;
}

void to_json(OJ& j, const SentenceMineResult& r) {
    j = OJ::object();
    OJ cards = OJ::array();
    for (const auto& c : r.cards) cards.push_back(c);
    j["cards"] = std::move(cards);
    j["contextAudioPath"] = opt(r.context_audio_path);
    j["contextText"] = r.context_text;
}

}  // namespace vellumora::study
