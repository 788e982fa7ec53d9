/*
 * Converts the vocabulary records to and from JSON. Each object reader creates an empty record,
 * describes its keys in a table of fields bound to that record's members and lets
 * read_record_value fill it, so an error leaves through TRY before a half-filled record can be
 * returned. Writers emit keys in a fixed order into a JsonWriter the caller supplies, which lets
 * one record be nested in another; the text-returning functions wrap them with a writer of their
 * own.
 */
#include "vocabulary/analysis_records.hpp"

#include <array>

#include "core/json_scan.hpp"
#include "core/json_writer.hpp"
#include "core/record_reader.hpp"

namespace vellumora::vocabulary {

namespace {

// Works for any record with a write_json overload. The writer is moved from when finishing, so
// nothing can be added to it afterwards.
template <class T>
Result<std::string> finish(const T& record) {
    JsonWriter w;
    write_json(w, record);
    return std::move(w).finish();
}

}  // namespace

Result<Analysis> read_analysis(const Json& value) {
    Analysis a;
    // The entries write into a, so a has to be declared first and the table must not outlive it.
    const std::array fields{
        text_field("entryKind", a.entry_kind),
        text_field("lemma", a.lemma),
        text_field("upos", a.upos),
        text_map_field("lexicalFeatures", a.lexical_features),
        text_map_field("occurrenceFeatures", a.occurrence_features),
        optional_text_field("uncertainty", a.uncertainty, FieldRule::OptionalDefaulted),
    };
    TRY(read_record_value(value, "Analysis", fields));
    return a;
}

// Text goes through the strict parser first, so malformed JSON fails here before any field is
// looked at.
Result<Analysis> parse_analysis(std::string_view text) {
    const auto doc = TRY(parse_strict(text));
    return read_analysis(doc);
}

Result<std::string> serialize_analysis(const Analysis& a) { return finish(a); }

void write_json(JsonWriter& w, const Analysis& a) {
    w.begin_object();
    w.member("entryKind", a.entry_kind);
    w.member("lemma", a.lemma);
    w.member("upos", a.upos);
    w.key("lexicalFeatures");
    write_feature_map(w, a.lexical_features);
    w.key("occurrenceFeatures");
    write_feature_map(w, a.occurrence_features);
    // The key is left out altogether when there is no uncertainty, which fits its optional rule in
    // read_analysis.
    if (a.uncertainty) w.member("uncertainty", *a.uncertainty);
    w.end_object();
}

void write_feature_map(JsonWriter& w, const FeatureMap& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
        // Feature names are data, unlike the fixed names passed to key elsewhere, and are written
        // with key_text. Their order in the output is the map's own iteration order.
        w.key_text(k);
        w.string(v);
    }
    w.end_object();
}

Result<std::string> feature_map_text(const FeatureMap& m) {
    JsonWriter w;
    write_feature_map(w, m);
    return std::move(w).finish();
}

// Missing text, malformed JSON and JSON that is not a map of texts all give none, so a caller
// cannot tell them apart. An empty object is different: it gives a map without entries.
std::optional<FeatureMap> parse_feature_map(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // A quick scan is tried first. None from it is not yet a failure, only a sign that the full
    // parser has to decide, so both ways must agree on any text the scan accepts.
    if (auto quick = json_scan::string_map(*text)) return quick;
    auto doc = parse_strict(*text);
    if (!doc) return std::nullopt;
    auto map = read_text_map(*doc);
    if (!map) return std::nullopt;
    return std::move(*map);
}

Result<Occurrence> read_occurrence(const Json& value) {
    Occurrence o;
    // The numeric fields have lambdas of their own that convert and store the value; they capture
    // o by reference, and a failed conversion ends the whole read through TRY.
    const std::array fields{
        RecordField{"subtitleId", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        o.subtitle_id = TRY(v.i64());
                        return {};
                    }},
        RecordField{"start", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        o.start = TRY(v.u64());
                        return {};
                    }},
        RecordField{"end", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        o.end = TRY(v.u64());
                        return {};
                    }},
        text_field("surface", o.surface),
        text_field("cueText", o.cue_text),
    };
    TRY(read_record_value(value, "Occurrence", fields));
    return o;
}

void write_json(JsonWriter& w, const Occurrence& o) {
    w.begin_object();
    w.member("subtitleId", o.subtitle_id);
    // Offsets are read as unsigned but written as signed 64-bit numbers, so values up to
    // 9223372036854775807 come out as they went in.
    w.member("start", static_cast<std::int64_t>(o.start));
    w.member("end", static_cast<std::int64_t>(o.end));
    w.member("surface", o.surface);
    w.member("cueText", o.cue_text);
    w.end_object();
}

Result<WordRef> read_word_ref(const Json& value) {
    WordRef r;
    const std::array fields{
        text_field("lemma", r.lemma),
        optional_text_field("pos", r.pos, FieldRule::OptionalDefaulted),
    };
    TRY(read_record_value(value, "WordRef", fields));
    return r;
}

void write_json(JsonWriter& w, const WordRef& r) {
    w.begin_object();
    w.member("lemma", r.lemma);
    // Unlike the uncertainty of an Analysis, pos is handed to the writer without a test, so a
    // missing value is the writer's to express.
    w.member("pos", r.pos);
    w.end_object();
}

// Reads a two-element array, not an object: ["run", "VERB"] gives both parts, and ["run", null]
// gives the word without a part of speech. The null has to be written out, as ["run"] already
// fails the size check.
Result<std::pair<std::string, std::optional<std::string>>> read_lemma_pos_pair(const Json& value) {
    if (!value.is_array()) return fail(mismatch_detail(value, "a tuple of size 2"));
    // Has to pass before value[0] and value[1] are used. A wrong length is reported as an invalid
    // value, while something that is not an array is reported as a type mismatch.
    if (value.size() != 2) return fail(invalid_value_detail(value, "a tuple of size 2"));
    auto word = TRY(as_string(value[0]));
    std::optional<std::string> pos;
    if (!value[1].is_null()) pos = TRY(as_string(value[1]));
    return std::pair{std::move(word), std::move(pos)};
}

Result<GrammarReading> read_grammar_reading(const Json& value) {
    GrammarReading r;
    const std::array fields{text_field("pos", r.pos), text_field("form", r.form)};
    TRY(read_record_value(value, "GrammarReading", fields));
    return r;
}

Result<std::vector<GrammarReading>> read_grammar_readings(const Json& value) {
    if (!value.is_array()) return fail(mismatch_detail(value, "a sequence"));
    std::vector<GrammarReading> out;
    out.reserve(value.size());
    // The first reading that fails ends the whole list with its error, so callers never get a
    // partial one; an empty array gives an empty list.
    for (const auto& e : value) out.push_back(TRY(read_grammar_reading(e)));
    return out;
}

void write_json(JsonWriter& w, const GrammarReading& r) {
    w.begin_object();
    w.member("pos", r.pos);
    w.member("form", r.form);
    w.end_object();
}

void write_json(JsonWriter& w, const ExistingCardRef& r) {
    w.begin_object();
    w.member("cardId", r.card_id);
    w.member("citation", r.citation);
    w.member("forms", static_cast<std::int64_t>(r.forms));
    w.end_object();
}

void write_json(JsonWriter& w, const AnalysisView& v) {
    w.begin_object();
    w.member("cardId", v.card_id);
    w.member("state", v.state);
    w.member("surface", v.surface);
    w.member("sentence", v.sentence);
    w.member("lang", v.lang);
    w.member("proposed", v.proposed);
    w.member("error", v.error);
    w.member("proposedCitation", v.proposed_citation);
    // Written as an array of [name, values] pairs and not as an object, so the order of the
    // features is part of the data and a reader has to expect pairs.
    w.key("allowedFeatures");
    w.begin_array();
    for (const auto& [name, values] : v.allowed_features) {
        w.begin_array();
        w.string(name);
        w.value(values);
        w.end_array();
    }
    w.end_array();
    w.member("existing", v.existing);
    w.member("foldable", v.foldable);
    w.member("foldDropsOrganization", v.fold_drops_organization);
    w.end_object();
}

Result<std::string> serialize_analysis_view(const AnalysisView& v) { return finish(v); }

// Writes the same existing and foldable keys as AnalysisView does, so a rename in one place has to
// be repeated in the other.
void write_json(JsonWriter& w, const AnalysisMatch& m) {
    w.begin_object();
    w.member("existing", m.existing);
    w.member("foldable", m.foldable);
    w.end_object();
}

Result<std::string> serialize_analysis_match(const AnalysisMatch& m) { return finish(m); }

// Writes members only, without opening or closing an object. The caller must have an object open
// and may add keys of its own before or after, as long as they do not repeat these names.
void write_summary_members(JsonWriter& w, const CardAnalysisSummary& s) {
    w.member("analysisState", s.analysis_state);
    w.member("lemma", s.lemma);
    w.member("upos", s.upos);
    w.key("lexicalFeatures");
    write_feature_map(w, s.lexical_features);
    w.member("citation", s.citation);
    w.member("proposedAnalysis", s.proposed_analysis);
    w.member("proposedCitation", s.proposed_citation);
    w.member("analysisError", s.analysis_error);
}

}  // namespace vellumora::vocabulary
