/*
 * Turns JSON text into card records and back. Each parse function goes through from_text, which
 * parses strictly and hands the document to a reader; the reader lists fields bound to the members
 * of a local record, lets read_record_value fill it and returns it, while TRY passes an error at
 * either step to the caller. Writing goes the other way: finish creates a JsonWriter, picks the
 * write_json overload for the record and returns the text. LlmAnswer accepts only the fixed
 * judgment names, whereas the raw replies keep the judgment as text, which judgment_from_raw maps
 * separately.
 */
#include "vocabulary/answer_records.hpp"

#include <array>

#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::vocabulary {

namespace {

// The order must match the enumerators of Judgment, because read_verdict casts an index to the
// enum and judgment_name casts it back. "Partial" at index 1 is Judgment::Partial; reordering one
// side alone would silently swap meanings.
constexpr std::array<std::string_view, 3> kJudgments{"Correct", "Partial", "Incorrect"};

// T appears only in the return type, so callers must name it, while F is deduced. The parsed
// document dies when this returns, so a reader must return values that do not refer into it.
template <class T, class F>
Result<T> from_text(std::string_view text, F read) {
    const auto doc = TRY(parse_strict(text));
    return read(doc);
}

Result<Verdict> read_verdict(const Json& value) {
    Verdict v;
    // The order of entries is part of the format, since a record may also arrive as an array:
    // ["Partial", "too narrow", null] fills judgment, rationale and correction by position.
    const std::array fields{
        RecordField{"judgment", FieldRule::Required,
                    [&](const JsonIn& j) -> Result<void> {
                        v.judgment = static_cast<Judgment>(TRY(j.variant(kJudgments)));
                        return {};
                    }},
        text_field("rationale", v.rationale),
        optional_text_field("suggestedCorrection", v.suggested_correction),
    };
    // The table writes straight into v, so v is complete only once this succeeds; on failure the
    // half-filled record is dropped.
    TRY(read_record_value(value, "Verdict", fields));
    return v;
}

Result<LlmAnswer> read_llm_answer(const Json& value) {
    LlmAnswer a;
    const std::array fields{
        text_field("definition", a.definition),
        text_field("contextualMeaning", a.contextual_meaning),
        text_list_field("exampleSentences", a.example_sentences),
        text_list_field("categories", a.categories, FieldRule::Defaulted),
        RecordField{"verdict", FieldRule::Optional,
                    [&](const JsonIn& j) -> Result<void> {
                        // A verdict that is present but malformed fails the whole answer; only a
                        // missing one leaves the optional empty.
                        a.verdict = TRY(read_verdict(j.json()));
                        return {};
                    }},
        text_field("spokenAnswer", a.spoken_answer),
    };
    TRY(read_record_value(value, "LlmAnswer", fields));
    return a;
}

// The caller supplies the name so that errors tell a verdict nested in an answer from one sent
// alone. The judgment is read as plain text, so an unexpected word does not fail here.
Result<RawVerdict> read_raw_verdict(const Json& value, std::string_view name) {
    RawVerdict v;
    const std::array fields{
        text_field("judgment", v.judgment),
        text_field("rationale", v.rationale),
        optional_text_field("suggested_correction", v.suggested_correction),
    };
    TRY(read_record_value(value, name, fields));
    return v;
}

// With the key "categories", {"categories": ["food"]} gives one entry and {} gives an empty list,
// so a caller cannot tell a missing list from an empty one.
Result<std::vector<std::string>> read_one_list(const Json& value, std::string_view key,
                                               std::string_view name) {
    std::vector<std::string> out;
    const std::array fields{text_list_field(key, out, FieldRule::Defaulted)};
    TRY(read_record_value(value, name, fields));
    return out;
}

void write_verdict(JsonWriter& w, const Verdict& v) {
    w.begin_object();
    w.member("judgment", judgment_name(v.judgment));
    w.member("rationale", v.rationale);
    w.member("suggestedCorrection", v.suggested_correction);
    w.end_object();
}

// Supporting another record needs only a write_json overload for it. The writer is spent by the
// rvalue call to finish and must not be used afterwards.
template <class T>
Result<std::string> finish(const T& record) {
    JsonWriter w;
    write_json(w, record);
    return std::move(w).finish();
}

}  // namespace

// The index is not checked, so j must be one of the three enumerators. The view points at string
// literals and stays valid for the whole run.
std::string_view judgment_name(Judgment j) { return kJudgments[static_cast<std::size_t>(j)]; }

Result<LlmAnswer> parse_llm_answer(std::string_view text) {
    return from_text<LlmAnswer>(text, read_llm_answer);
}

Result<std::string> llm_answer_to_json(const LlmAnswer& a) { return finish(a); }

void write_json(JsonWriter& w, const LlmAnswer& a) {
    w.begin_object();
    w.member("definition", a.definition);
    w.member("contextualMeaning", a.contextual_meaning);
    w.member("exampleSentences", a.example_sentences);
    w.member("categories", a.categories);
    // A key must be followed by exactly one value, so both branches write one: the verdict object
    // or null.
    w.key("verdict");
    if (a.verdict) {
        write_verdict(w, *a.verdict);
    } else {
        w.null();
    }
    w.member("spokenAnswer", a.spoken_answer);
    w.end_object();
}

Result<CardTranslation> parse_card_translation(std::string_view text) {
    // The return type is spelled out because the body returns a plain t as well as the error from
    // TRY; deduction would settle on CardTranslation.
    return from_text<CardTranslation>(text, [](const Json& value) -> Result<CardTranslation> {
        CardTranslation t;
        const std::array fields{
            text_field("lang", t.lang),
            text_field("sentence", t.sentence),
            text_field("definition", t.definition),
            text_field("contextualMeaning", t.contextual_meaning),
            text_list_field("examples", t.examples),
        };
        TRY(read_record_value(value, "CardTranslation", fields));
        return t;
    });
}

Result<std::string> card_translation_to_json(const CardTranslation& t) { return finish(t); }

void write_json(JsonWriter& w, const CardTranslation& t) {
    w.begin_object();
    w.member("lang", t.lang);
    w.member("sentence", t.sentence);
    w.member("definition", t.definition);
    w.member("contextualMeaning", t.contextual_meaning);
    w.member("examples", t.examples);
    w.end_object();
}

Result<RawAnswer> parse_raw_answer(std::string_view text) {
    return from_text<RawAnswer>(text, [](const Json& value) -> Result<RawAnswer> {
        RawAnswer a;
        const std::array fields{
            text_field("definition", a.definition),
            text_field("contextual_meaning", a.contextual_meaning),
            text_list_field("example_sentences", a.example_sentences),
            text_list_field("categories", a.categories, FieldRule::Defaulted),
            RecordField{"verdict", FieldRule::Optional,
                        [&](const JsonIn& j) -> Result<void> {
                            // Uses the raw reader, so a judgment such as "mostly right" does not
                            // cost the rest of the reply, as it would in read_llm_answer.
                            a.verdict = TRY(read_raw_verdict(j.json(), "RawVerdict"));
                            return {};
                        }},
            text_field("spoken_answer", a.spoken_answer),
        };
        TRY(read_record_value(value, "RawAnswer", fields));
        return a;
    });
}

Result<RawVerdict> parse_raw_verdict_only(std::string_view text) {
    return from_text<RawVerdict>(
        text, [](const Json& value) { return read_raw_verdict(value, "RawVerdictOnly"); });
}

Result<std::vector<std::string>> parse_raw_examples_only(std::string_view text) {
    return from_text<std::vector<std::string>>(text, [](const Json& value) {
        return read_one_list(value, "example_sentences", "RawExamplesOnly");
    });
}

Result<std::vector<std::string>> parse_raw_categories_only(std::string_view text) {
    return from_text<std::vector<std::string>>(text, [](const Json& value) {
        return read_one_list(value, "categories", "RawCategoriesOnly");
    });
}

// " PARTIAL " becomes "partial" and maps to Partial. "Correct." keeps its full stop, matches
// neither word and becomes Incorrect, so an unclear reply never counts as correct.
Judgment judgment_from_raw(std::string_view word) {
    const std::string w = to_lower_unicode(trim_unicode(word));
    if (w == "correct") return Judgment::Correct;
    if (w == "partial") return Judgment::Partial;
    return Judgment::Incorrect;
}

Result<RawIpa> parse_raw_ipa(std::string_view text) {
    return from_text<RawIpa>(text, [](const Json& value) -> Result<RawIpa> {
        RawIpa r;
        const std::array fields{text_field("ipa_us", r.ipa_us), text_field("ipa_uk", r.ipa_uk)};
        TRY(read_record_value(value, "RawIpa", fields));
        return r;
    });
}

Result<std::vector<GrammarReading>> parse_raw_grammar(std::string_view text) {
    return from_text<std::vector<GrammarReading>>(
        text, [](const Json& value) -> Result<std::vector<GrammarReading>> {
            std::vector<GrammarReading> readings;
            const std::array fields{RecordField{
                "readings", FieldRule::Defaulted, [&](const JsonIn& list) -> Result<void> {
                    return list.list([&](const JsonIn& e) -> Result<void> {
                        GrammarReading r;
                        // This table is built anew for each element because it is bound to that
                        // element's r. {"readings": [{"pos": "noun"}, {}]} gives two entries, the
                        // second with both texts empty.
                        const std::array reading{
                            text_field("pos", r.pos, FieldRule::Defaulted),
                            text_field("form", r.form, FieldRule::Defaulted),
                        };
                        TRY(e.record("RawReading", reading));
                        // Moved only after the record was read in full; one malformed reading
                        // fails the whole reply.
                        readings.push_back(std::move(r));
                        return {};
                    });
                }}};
            TRY(read_record_value(value, "RawGrammar", fields));
            return readings;
        });
}

// Has the fields of CardTranslation without lang, so the language must come from elsewhere. Its
// key is contextualMeaning, unlike the contextual_meaning of parse_raw_answer.
Result<RawTranslation> parse_raw_translation(std::string_view text) {
    return from_text<RawTranslation>(text, [](const Json& value) -> Result<RawTranslation> {
        RawTranslation t;
        const std::array fields{
            text_field("sentence", t.sentence),
            text_field("definition", t.definition),
            text_field("contextualMeaning", t.contextual_meaning),
            text_list_field("examples", t.examples),
        };
        TRY(read_record_value(value, "RawTranslation", fields));
        return t;
    });
}

// Expects the bare array, not the object with a "readings" key that parse_raw_grammar takes.
Result<std::vector<GrammarReading>> parse_grammar_readings(std::string_view text) {
    return from_text<std::vector<GrammarReading>>(text, read_grammar_readings);
}

}  // namespace vellumora::vocabulary
