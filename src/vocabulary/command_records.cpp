/*
 * Turns the vocabulary result records into JSON objects through a shared writer, and turns a bulk
 * mark request into rows. Every write_json overload opens an object, writes its members in a fixed
 * order and closes it, so the calls must stay balanced on the one writer. Key spelling differs by
 * record, camelCase such as "cardId" in some and snake_case such as "known_types" in others, so a
 * key can't be derived from its field name. The mark part is independent of the writer: it checks
 * the mark text first, then makes one row per requested word.
 */
#include "vocabulary/command_records.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace vellumora::vocabulary {

namespace {

// Writes one key and its float value as a pair; the key has to come first. Float fields take this
// route through f32_for_json, while the double token_pct goes straight to member.
void f32(JsonWriter& w, std::string_view key, float v) {
    w.key(key);
    w.real(f32_for_json(v));
}

// Converts the unsigned counters for the writer's signed integers. Values up to 2^63 - 1 keep
// their value; anything larger would come out negative.
std::int64_t signed_count(std::uint64_t v) { return static_cast<std::int64_t>(v); }

}  // namespace

void write_json(JsonWriter& w, const CardCreated& r) {
    w.begin_object();
    w.member("cardId", r.card_id);
    w.member("created", r.created);
    w.end_object();
}

void write_json(JsonWriter& w, const StoredCardMedia& r) {
    w.begin_object();
    w.member("file", r.file);
    w.member("path", r.path);
    w.end_object();
}

void write_json(JsonWriter& w, const VoiceCapture& r) {
    w.begin_object();
    w.member("transcript", r.transcript);
    w.member("vadApplied", r.vad_applied);
    w.end_object();
}

void write_json(JsonWriter& w, const HearWord& r) {
    w.begin_object();
    w.member("cardId", r.card_id);
    w.member("index", signed_count(r.index));
    w.end_object();
}

void write_json(JsonWriter& w, const RegenSentence& r) {
    w.begin_object();
    w.member("sentence", r.sentence);
    w.member("target", r.target);
    w.end_object();
}

void write_json(JsonWriter& w, const CardIpa& r) {
    w.begin_object();
    w.member("ipaUs", r.ipa_us);
    w.member("ipaUk", r.ipa_uk);
    w.end_object();
}

void write_json(JsonWriter& w, const ExampleBatchStatus& r) {
    w.begin_object();
    w.member("mediaId", r.media_id);
    w.member("total", signed_count(r.total));
    w.member("done", signed_count(r.done));
    w.member("failed", signed_count(r.failed));
    w.member("running", r.running);
    w.member("error", r.error);
    w.member("failedCardIds", r.failed_card_ids);
    w.end_object();
}

void write_json(JsonWriter& w, const ExampleBatchStart& r) {
    w.begin_object();
    w.member("queued", signed_count(r.queued));
    w.member("started", r.started);
    w.end_object();
}

void write_json(JsonWriter& w, const VocabularyWord& r) {
    w.begin_object();
    w.member("text", r.text);
    w.member("count", r.count);
    w.member("first_start_time", r.first_start_time);
    f32(w, "avg_confidence", r.avg_confidence);
    w.key("occurrences");
    w.begin_array();
    for (auto o : r.occurrences) w.integer(o);
    w.end_array();
    // Tested here so that an absent value drops the key itself. CoverageWord instead hands its
    // optional pos to member, which keeps the key with null.
    if (r.pos) w.member("pos", *r.pos);
    w.member("is_phrase", r.is_phrase);
    if (r.kind) w.member("kind", *r.kind);
    w.end_object();
}

void write_json(JsonWriter& w, const CoverageBand& r) {
    w.begin_object();
    w.member("band", r.band);
    w.member("known_types", r.known_types);
    w.member("unknown_types", r.unknown_types);
    w.end_object();
}

void write_json(JsonWriter& w, const CoverageWord& r) {
    w.begin_object();
    w.member("lemma", r.lemma);
    w.member("pos", r.pos);
    w.member("cefr", r.cefr);
    w.member("count", r.count);
    w.member("first_start_ms", r.first_start_ms);
    w.end_object();
}

void write_json(JsonWriter& w, const CoverageReport& r) {
    w.begin_object();
    w.member("level", r.level);
    w.member("total_tokens", r.total_tokens);
    w.member("known_tokens", r.known_tokens);
    w.member("excluded_tokens", r.excluded_tokens);
    w.member("token_pct", r.token_pct);
    w.member("bands", r.bands);
    w.member("unknown", r.unknown);
    w.member("known", r.known);
    w.end_object();
}

void write_json(JsonWriter& w, const CefrLookup& r) {
    w.begin_object();
    w.member("cefr", r.cefr);
    f32(w, "score", r.score);
    w.end_object();
}

void write_json(JsonWriter& w, const SavedExpressionHit& r) {
    w.begin_object();
    w.member("text", r.text);
    f32(w, "score", r.score);
    w.end_object();
}

std::string_view word_state_name(WordState s) {
    switch (s) {
        case WordState::Known:
            return "known";
        case WordState::Unknown:
            return "unknown";
        case WordState::Excluded:
            return "excluded";
    }
    // Reached only when the value is none of the three enumerators, for example one made by a
    // cast; such a value reads as "known".
    return "known";
}

Result<std::vector<WordMarkRow>> word_mark_rows(const std::vector<WordRef>& words,
                                                std::string_view mark) {
    std::optional<WordState> state;
    if (mark == "known") {
        state = WordState::Known;
    } else if (mark == "unknown") {
        state = WordState::Unknown;
    } else if (mark == "excluded") {
        // "clear" passes this chain without setting a state, so the empty optional stands for
        // removal.
        state = WordState::Excluded;
    } else if (mark != "clear") {
        return fail(fmt::format("invalid mark: {}", mark));
    }
    // An empty optional never equals a value, so "clear" gives false here and its rows keep their
    // part of speech.
    const bool excluded = state == WordState::Excluded;
    std::vector<WordMarkRow> rows;
    rows.reserve(words.size());
    for (const auto& word : words) {
        // For lemma "run" with pos "VERB", "known" gives {"run", "VERB", Known}, "excluded" gives
        // {"run", "", Excluded} and "clear" gives {"run", "VERB", none}. Repeated words yield
        // repeated rows.
        rows.push_back({word.lemma, excluded ? std::string() : word.pos.value_or(""), state});
    }
    return rows;
}

}  // namespace vellumora::vocabulary
