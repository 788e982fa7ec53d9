/*
 * Reads the prosody service's JSON into typed records and writes records back out as JSON. Each
 * reader lists its fields in a table that binds keys to members and hands it to JsonIn::record;
 * nested records are read by passing one reader to another, from the analysis down to the phoneme
 * candidates. The writers for reports and breakdowns are templates over the JSON type, so a single
 * builder serves both the ordered and the sorted form. No state is shared between calls.
 */
#include "prosody/records.hpp"

#include <nlohmann/json.hpp>

namespace vellumora::prosody {
namespace {

// The returned field holds a reference to `out`, as do the other helpers here, so it must be used
// while the target record is alive. The readers keep their tables local and use them before
// returning.
RecordField f64_field(std::string_view key, double& out, FieldRule rule) {
    return {key, rule, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.f64());
                return {};
            }};
}

RecordField i64_field(std::string_view key, std::int64_t& out) {
    return {key, FieldRule::Defaulted, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.i64());
                return {};
            }};
}

// Assigning engages the optional, so a character position of 0 stays distinct from one that was
// not sent, which remains nullopt.
RecordField opt_i64_field(std::string_view key, std::optional<std::int64_t>& out) {
    return {key, FieldRule::Optional, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.i64());
                return {};
            }};
}

RecordField bool_field(std::string_view key, bool& out) {
    return {key, FieldRule::Defaulted, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.boolean());
                return {};
            }};
}

RecordField opt_bool_field(std::string_view key, std::optional<bool>& out) {
    return {key, FieldRule::Optional, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.boolean());
                return {};
            }};
}

// Any JSON value; null and absent both leave `out` null.
RecordField any_field(std::string_view key, Json& out) {
    return {key, FieldRule::Optional, [&out](const JsonIn& v) -> Result<void> {
                out = v.json();
                return {};
            }};
}

Result<void> read_candidate(const JsonIn& in, PhonemeCandidate& out) {
    // text_field without a rule is the required form: a candidate without "ipa" is an error, while
    // one without "confidence" keeps 0.
    const RecordField fields[] = {
        text_field("ipa", out.ipa),
        f64_field("confidence", out.confidence, FieldRule::Defaulted),
    };
    return in.record("PhonemeCandidate", fields);
}

Result<void> read_phoneme(const JsonIn& in, PhonemeScore& out) {
    // A missing accuracy reads as 0 and then looks the same as a measured 0, whereas the optional
    // members keep the difference between missing and zero or false.
    const RecordField fields[] = {
        text_field("expected_ipa", out.expected_ipa, FieldRule::Defaulted),
        f64_field("accuracy", out.accuracy, FieldRule::Defaulted),
        list_field("candidates", out.candidates, read_candidate),
        opt_i64_field("char_start", out.char_start),
        opt_i64_field("char_end", out.char_end),
        opt_bool_field("worse_than_ref", out.worse_than_ref),
        optional_text_field("tip", out.tip),
        optional_text_field("vs_ref", out.vs_ref),
    };
    return in.record("PhonemeScore", fields);
}

Result<void> read_word(const JsonIn& in, PWord& out) {
    // The four any_field members are kept as raw JSON, so their inner shape is not checked here;
    // code that uses them has to test the type first.
    const RecordField fields[] = {
        text_field("text", out.text, FieldRule::Defaulted),
        optional_f64_field("start", out.start),
        optional_f64_field("end", out.end),
        bool_field("aligned", out.aligned),
        optional_f64_field("align_score", out.align_score),
        any_field("prosody", out.prosody),
        any_field("visual", out.visual),
        any_field("syllables", out.syllables),
        any_field("stress_match", out.stress_match),
        list_field("phonemes", out.phonemes, read_phoneme),
        optional_text_field("expected_word", out.expected_word),
        optional_f64_field("align_confidence", out.align_confidence),
    };
    return in.record("PWord", fields);
}

Result<void> read_segment(const JsonIn& in, Segment& out) {
    // Times are taken as sent: either may be missing, and nothing here checks that start comes
    // before end.
    const RecordField fields[] = {
        optional_f64_field("start", out.start),
        optional_f64_field("end", out.end),
        text_field("text", out.text, FieldRule::Defaulted),
        list_field("words", out.words, read_word),
    };
    return in.record("Segment", fields);
}

Result<void> read_band(const JsonIn& in, NormBand& out) {
    // Both ends are required, so a band with one end missing is an error and never a band with 0
    // in its place.
    const RecordField fields[] = {
        f64_field("p_low", out.p_low, FieldRule::Required),
        f64_field("p_high", out.p_high, FieldRule::Required),
    };
    return in.record("NormBand", fields);
}

Result<void> read_normalization(const JsonIn& in, Normalization& out) {
    const RecordField fields[] = {
        {"font_size", FieldRule::Required,
         [&](const JsonIn& v) { return read_band(v, out.font_size); }},
        {"color", FieldRule::Required, [&](const JsonIn& v) { return read_band(v, out.color); }},
    };
    return in.record("Normalization", fields);
}

Result<void> read_dimension(const JsonIn& in, CompareDimension& out) {
    // "detail" has its own reader because the member is an optional Json, which any_field cannot
    // bind to. The optional lets the writer leave the key out when there was no detail.
    const RecordField fields[] = {
        optional_f64_field("score", out.score),
        i64_field("n_compared", out.n_compared),
        i64_field("n_issues", out.n_issues),
        {"detail", FieldRule::Optional,
         [&out](const JsonIn& v) -> Result<void> {
             out.detail = v.json();
             return {};
         }},
    };
    return in.record("CompareDimension", fields);
}

Result<void> read_finding(const JsonIn& in, CompareFinding& out) {
    // "dimension" and "severity" are free text: they are not matched against the report's
    // dimension names or a fixed list, so an unknown value is read without error.
    const RecordField fields[] = {
        opt_i64_field("word_index_ref", out.word_index_ref),
        text_field("word_text", out.word_text, FieldRule::Defaulted),
        text_field("dimension", out.dimension, FieldRule::Defaulted),
        text_field("severity", out.severity, FieldRule::Defaulted),
        any_field("ref_value", out.ref_value),
        any_field("learner_value", out.learner_value),
        text_field("message_key", out.message_key, FieldRule::Defaulted),
        optional_text_field("tip", out.tip),
    };
    return in.record("CompareFinding", fields);
}

Result<void> read_report(const JsonIn& in, CompareReport& out) {
    const RecordField fields[] = {
        text_field("status", out.status),
        optional_text_field("reason", out.reason),
        optional_f64_field("overall", out.overall),
        optional_f64_field("completeness_factor", out.completeness_factor),
        {"dimensions", FieldRule::Defaulted,
         [&out](const JsonIn& v) {
             return v.map([&](const std::string& name, const JsonIn& d) -> Result<void> {
                 // A fresh value for each entry makes a repeated name replace the earlier one
                 // whole. Reading straight into the map slot would let a second entry without a
                 // score inherit the first one's score.
                 CompareDimension dim;
                 TRY(read_dimension(d, dim));
                 out.dimensions[name] = std::move(dim);
                 return {};
             });
         }},
        list_field("findings", out.findings, read_finding),
    };
    return in.record("CompareReport", fields);
}

// Writes an absent value as an explicit null, so the key stays present. Both branches build a J
// because the conditional operator needs one common type.
template <class J, class T>
J opt(const std::optional<T>& v) {
    return v ? J(*v) : J(nullptr);
}

// Both forms are built alike; J decides the key order.
template <class J>
J candidate_as(const PhonemeCandidate& c) {
    // With OrderedJson "ipa" is written before "confidence"; with the sorted Json "confidence"
    // comes first.
    J j = J::object();
    j["ipa"] = c.ipa;
    j["confidence"] = c.confidence;
    return j;
}

template <class J>
J phoneme_as(const PhonemeScore& p) {
    J j = J::object();
    j["expected_ipa"] = p.expected_ipa;
    j["accuracy"] = p.accuracy;
    J candidates = J::array();
    for (const auto& c : p.candidates) candidates.push_back(candidate_as<J>(c));
    j["candidates"] = std::move(candidates);
    j["char_start"] = opt<J>(p.char_start);
    j["char_end"] = opt<J>(p.char_end);
    j["worse_than_ref"] = opt<J>(p.worse_than_ref);
    j["tip"] = opt<J>(p.tip);
    j["vs_ref"] = opt<J>(p.vs_ref);
    return j;
}

template <class J>
J breakdown_as(const std::vector<PhonemeBreakdownWord>& words) {
    // Starting from array() and not from a default value makes an empty list come out as [] and
    // not as null; the other lists here do the same.
    J out = J::array();
    for (const auto& w : words) {
        J j = J::object();
        j["text"] = w.text;
        J phonemes = J::array();
        for (const auto& p : w.phonemes) phonemes.push_back(phoneme_as<J>(p));
        j["phonemes"] = std::move(phonemes);
        j["expected_word"] = opt<J>(w.expected_word);
        j["align_confidence"] = opt<J>(w.align_confidence);
        out.push_back(std::move(j));
    }
    return out;
}

template <class J>
J report_as(const CompareReport& r) {
    J j = J::object();
    j["status"] = r.status;
    j["reason"] = opt<J>(r.reason);
    j["overall"] = opt<J>(r.overall);
    // An absent factor leaves no key at all, unlike "reason" and "overall" just above, which
    // become null.
    if (r.completeness_factor) j["completeness_factor"] = *r.completeness_factor;
    J dims = J::object();
    // The map is walked in name order, so even the ordered form lists dimensions alphabetically:
    // "rhythm" read before "melody" is written after it.
    for (const auto& [name, d] : r.dimensions) {
        J dj = J::object();
        dj["score"] = opt<J>(d.score);
        dj["n_compared"] = d.n_compared;
        dj["n_issues"] = d.n_issues;
        // Keys inside the detail come out sorted in both forms, since the stored Json does not
        // keep the order they arrived in.
        if (d.detail) dj["detail"] = J(*d.detail);
        dims[name] = std::move(dj);
    }
    j["dimensions"] = std::move(dims);
    J findings = J::array();
    for (const auto& f : r.findings) {
        J fj = J::object();
        fj["word_index_ref"] = opt<J>(f.word_index_ref);
        fj["word_text"] = f.word_text;
        fj["dimension"] = f.dimension;
        fj["severity"] = f.severity;
        // The parentheses matter: with braces nlohmann/json may take the value as an initializer
        // list and wrap it in a one-element array.
        fj["ref_value"] = J(f.ref_value);
        fj["learner_value"] = J(f.learner_value);
        fj["message_key"] = f.message_key;
        fj["tip"] = opt<J>(f.tip);
        findings.push_back(std::move(fj));
    }
    j["findings"] = std::move(findings);
    return j;
}

}  // namespace

// Serves both a direct analysis reply and the two analyses inside a comparison outcome, so a
// change to its fields affects both. Members are filled in place, so `out` can be partly written
// when an error is returned.
Result<void> read_analysis_result(const JsonIn& in, AnalysisResult& out) {
    const RecordField fields[] = {
        list_field("segments", out.segments, read_segment),
        {"normalization", FieldRule::Optional,
         [&out](const JsonIn& v) -> Result<void> {
             // Filled apart and assigned only once both bands have been read, so a failure never
             // leaves a half-read normalization in `out`.
             Normalization n;
             TRY(read_normalization(v, n));
             out.normalization = n;
             return {};
         }},
    };
    return in.record("AnalysisResult", fields);
}

Result<AnalysisResult> parse_prosody_analysis(std::string_view body) {
    AnalysisResult out;
    // On failure TRY returns the error and the partly filled `out` is dropped, so callers see a
    // whole result or none.
    TRY(read_json_text(body, [&](const JsonIn& in) { return read_analysis_result(in, out); }));
    return out;
}

Result<void> read_compare_outcome(const JsonIn& in, CompareOutcome& out) {
    // Only the comparison must be present; a missing reference or learner stays an analysis with
    // no segments and no normalization.
    const RecordField fields[] = {
        {"comparison", FieldRule::Required,
         [&out](const JsonIn& v) { return read_report(v, out.comparison); }},
        {"reference", FieldRule::Defaulted,
         [&out](const JsonIn& v) { return read_analysis_result(v, out.reference); }},
        {"learner", FieldRule::Defaulted,
         [&out](const JsonIn& v) { return read_analysis_result(v, out.learner); }},
    };
    return in.record("CompareOutcome", fields);
}

// Both forms go through the same template, so a key added there appears in the page's answer and
// in the stored document alike.
OrderedJson report_json(const CompareReport& report) { return report_as<OrderedJson>(report); }
OrderedJson breakdown_json(const std::vector<PhonemeBreakdownWord>& words) {
    return breakdown_as<OrderedJson>(words);
}
Json report_document(const CompareReport& report) { return report_as<Json>(report); }
Json breakdown_document(const std::vector<PhonemeBreakdownWord>& words) {
    return breakdown_as<Json>(words);
}

OrderedJson pitch_contour_json(const media::PitchContour& c) {
    OrderedJson j = OrderedJson::object();
    // json_f32 keeps the 32-bit value short: a float 0.1 assigned directly would widen to double
    // and print as 0.10000000149011612.
    j["frame_ms"] = json_f32(c.frame_ms);
    j["semitones"] = json_f32_array(c.semitones);
    j["min_semi"] = json_f32(c.min_semi);
    j["max_semi"] = json_f32(c.max_semi);
    return j;
}

OrderedJson pitch_comparison_json(const PitchComparison& c) {
    OrderedJson j = OrderedJson::object();
    // The names are camelCase here but snake_case inside the contours. Both spellings are part of
    // the written format, as is the similarity sitting under "pitch" while the timing stays at the
    // top level.
    j["refPeaks"] = json_f32_array(c.ref_peaks);
    j["userPeaks"] = json_f32_array(c.user_peaks);
    OrderedJson pitch = OrderedJson::object();
    pitch["reference"] = pitch_contour_json(c.reference);
    pitch["user"] = pitch_contour_json(c.user);
    pitch["similarity"] = json_f32(c.similarity);
    j["pitch"] = std::move(pitch);
    j["timing"] = json_f32(c.timing);
    j["refMs"] = c.ref_ms;
    j["userMs"] = c.user_ms;
    return j;
}

OrderedJson card_progress_json(std::uint64_t done, std::uint64_t total) {
    // The counts are written as given; no ratio is computed, so a total of 0 needs no special
    // case.
    OrderedJson j = OrderedJson::object();
    j["done"] = done;
    j["total"] = total;
    return j;
}

}  // namespace vellumora::prosody
