/*
 * Turns evaluation JSON into records and back. Each reader lists its fields in a table of key,
 * rule and setter and hands it to JsonIn::record, and the setters write straight into the target
 * record. The public readers fill a local record and return it only on success, so a caller never
 * sees a half-read one. The key names in the tables and in to_json must stay the same for written
 * JSON to be read back.
 */
#include "voice/eval_records.hpp"

#include <array>
#include <cmath>

#include "core/json_f32.hpp"
#include "core/record_reader.hpp"

namespace vellumora::voice {
namespace {

constexpr std::string_view kDefaultFeedback = "(LLM이 이 항목 피드백을 누락함)";

// Builds a setter that calls the given JsonIn reader and stores its value, leaving the target as
// it was when the read fails. The target is captured by reference, so a setter must not outlive
// the record; the tables below are local and used before their function returns.
template <class T, class Read>
std::function<Result<void>(const JsonIn&)> into(T& target, Read read) {
    return [&target, read](const JsonIn& in) -> Result<void> {
        auto v = (in.*read)();
        if (!v) return std::unexpected(v.error());
        target = *v;
        return {};
    };
}

Result<void> read_acoustic_in(const JsonIn& in, AcousticFeatures& a) {
    const std::array<RecordField, 6> fields{{
        {"speechRateWpm", FieldRule::Required, into(a.speech_rate_wpm, &JsonIn::f32)},
        {"longPauseCount", FieldRule::Required, into(a.long_pause_count, &JsonIn::u32)},
        {"avgPauseMs", FieldRule::Required, into(a.avg_pause_ms, &JsonIn::f32)},
        {"fillerCount", FieldRule::Required, into(a.filler_count, &JsonIn::u32)},
        {"userSpeechSeconds", FieldRule::Required, into(a.user_speech_seconds, &JsonIn::f32)},
        {"userWordCount", FieldRule::Required, into(a.user_word_count, &JsonIn::u32)},
    }};
    return in.record("AcousticFeatures", fields);
}

Result<void> read_eval_in(const JsonIn& in, VoiceEvalResult& r) {
    // The default texts go in before the table is read, so a key that is present overwrites its
    // text and an absent one leaves it. The bands get their 5.0 from the member initialisers. An
    // object holding only fluencyBand 6.5 therefore yields 6.5, four bands of 5.0 and five default
    // feedbacks.
    for (auto* f : {&r.fluency_feedback, &r.lexical_feedback, &r.grammar_feedback,
                    &r.pronunciation_feedback, &r.overall_feedback}) {
        *f = std::string(kDefaultFeedback);
    }
    const std::array<RecordField, 11> fields{{
        {"fluencyBand", FieldRule::Defaulted, into(r.fluency_band, &JsonIn::f32)},
        {"fluencyFeedback", FieldRule::Defaulted, into(r.fluency_feedback, &JsonIn::text)},
        {"lexicalBand", FieldRule::Defaulted, into(r.lexical_band, &JsonIn::f32)},
        {"lexicalFeedback", FieldRule::Defaulted, into(r.lexical_feedback, &JsonIn::text)},
        {"grammarBand", FieldRule::Defaulted, into(r.grammar_band, &JsonIn::f32)},
        {"grammarFeedback", FieldRule::Defaulted, into(r.grammar_feedback, &JsonIn::text)},
        {"pronunciationBand", FieldRule::Defaulted, into(r.pronunciation_band, &JsonIn::f32)},
        {"pronunciationFeedback", FieldRule::Defaulted,
         into(r.pronunciation_feedback, &JsonIn::text)},
        {"overallBand", FieldRule::Defaulted, into(r.overall_band, &JsonIn::f32)},
        {"overallFeedback", FieldRule::Defaulted, into(r.overall_feedback, &JsonIn::text)},
        {"acoustic", FieldRule::OptionalDefaulted,
         [&r](const JsonIn& a) -> Result<void> {
             // Once the object is there all six measurements are required, so a single missing key
             // such as fillerCount fails the whole verdict, not just this part.
             AcousticFeatures value;
             if (auto ok = read_acoustic_in(a, value); !ok) return ok;
             r.acoustic = value;
             return {};
         }},
    }};
    return in.record("VoiceEvalResult", fields);
}

// JSON has no notation for NaN or infinity, so 7.5 is written as a number and NaN as null. The
// integer counts below need no such check.
OrderedJson number(float f) { return std::isfinite(f) ? OrderedJson(f) : OrderedJson(nullptr); }

}  // namespace

std::string_view default_missing_feedback() { return kDefaultFeedback; }

Result<AcousticFeatures> read_acoustic_features(const Json& value) {
    AcousticFeatures a;
    if (auto ok = read_json_value(value, [&](const JsonIn& in) { return read_acoustic_in(in, a); });
        !ok) {
        return std::unexpected(ok.error());
    }
    return a;
}

// Takes raw text, as eval_from_reply has it, while read_voice_eval takes JSON that is already
// parsed. Both go through read_eval_in and so share its defaults.
Result<VoiceEvalResult> parse_voice_eval(std::string_view json_text) {
    VoiceEvalResult r;
    if (auto ok = read_json_text(json_text, [&](const JsonIn& in) { return read_eval_in(in, r); });
        !ok) {
        return std::unexpected(ok.error());
    }
    return r;
}

Result<VoiceEvalResult> read_voice_eval(const Json& value) {
    VoiceEvalResult r;
    if (auto ok = read_json_value(value, [&](const JsonIn& in) { return read_eval_in(in, r); });
        !ok) {
        return std::unexpected(ok.error());
    }
    return r;
}

OrderedJson to_json(const AcousticFeatures& a) {
    OrderedJson j = OrderedJson::object();
    j["speechRateWpm"] = number(a.speech_rate_wpm);
    j["longPauseCount"] = a.long_pause_count;
    j["avgPauseMs"] = number(a.avg_pause_ms);
    j["fillerCount"] = a.filler_count;
    j["userSpeechSeconds"] = number(a.user_speech_seconds);
    j["userWordCount"] = a.user_word_count;
    return j;
}

OrderedJson to_json(const VoiceEvalResult& r) {
    OrderedJson j = OrderedJson::object();
    j["fluencyBand"] = number(r.fluency_band);
    j["fluencyFeedback"] = r.fluency_feedback;
    j["lexicalBand"] = number(r.lexical_band);
    j["lexicalFeedback"] = r.lexical_feedback;
    j["grammarBand"] = number(r.grammar_band);
    j["grammarFeedback"] = r.grammar_feedback;
    j["pronunciationBand"] = number(r.pronunciation_band);
    j["pronunciationFeedback"] = r.pronunciation_feedback;
    j["overallBand"] = number(r.overall_band);
    j["overallFeedback"] = r.overall_feedback;
    if (r.acoustic) j["acoustic"] = to_json(*r.acoustic);
    return j;
}

}  // namespace vellumora::voice
