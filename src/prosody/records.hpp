#pragma once
// The prosody service's analyses and comparison results, read strictly (core/record_reader:
// unknown keys skipped, a key given twice refused, null only where a field allows it), and the
// records the program writes from them: the learner's phoneme breakdown, the comparison report
// passed back, the local pitch comparison and the analysis progress.
//
// Written records come in two forms: direct text with the keys in field order (answers to the
// page), and a document with every object's keys sorted (the raw record stored with an
// attempt). Both write a number that is not finite as null and 32-bit values in their shortest
// form. Pure; safe from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/result.hpp"
#include "media/audio_analysis.hpp"

namespace vellumora::prosody {

struct PhonemeCandidate {
    std::string ipa;        // required
    double confidence = 0;  // default 0
};

struct PhonemeScore {
    std::string expected_ipa;
    double accuracy = 0;
    std::vector<PhonemeCandidate> candidates;
    std::optional<std::int64_t> char_start;
    std::optional<std::int64_t> char_end;
    std::optional<bool> worse_than_ref;
    std::optional<std::string> tip;
    std::optional<std::string> vs_ref;
};

// "any JSON" members hold null when absent.
struct PWord {
    std::string text;
    std::optional<double> start;
    std::optional<double> end;
    bool aligned = false;
    std::optional<double> align_score;
    Json prosody;
    Json visual;
    Json syllables;
    Json stress_match;
    std::vector<PhonemeScore> phonemes;
    std::optional<std::string> expected_word;
    std::optional<double> align_confidence;
};

struct Segment {
    std::optional<double> start;
    std::optional<double> end;
    std::string text;
    std::vector<PWord> words;
};

struct NormBand {
    double p_low = 0;
    double p_high = 0;
};

struct Normalization {
    NormBand font_size;
    NormBand color;
};

struct AnalysisResult {
    std::vector<Segment> segments;
    std::optional<Normalization> normalization;
};

struct CompareDimension {
    std::optional<double> score;
    std::int64_t n_compared = 0;
    std::int64_t n_issues = 0;
    std::optional<Json> detail;  // null reads as absent
};

struct CompareFinding {
    std::optional<std::int64_t> word_index_ref;
    std::string word_text;
    std::string dimension;
    std::string severity;
    Json ref_value;
    Json learner_value;
    std::string message_key;
    std::optional<std::string> tip;
};

struct CompareReport {
    std::string status;  // required
    std::optional<std::string> reason;
    std::optional<double> overall;
    std::optional<double> completeness_factor;           // left out of written text when absent
    std::map<std::string, CompareDimension> dimensions;  // a repeated name keeps the later one
    std::vector<CompareFinding> findings;
};

struct CompareOutcome {
    CompareReport comparison;  // required
    AnalysisResult reference;
    AnalysisResult learner;
};

struct PhonemeBreakdownWord {
    std::string text;
    std::vector<PhonemeScore> phonemes;
    std::optional<std::string> expected_word;
    std::optional<double> align_confidence;
};

// The reply of "/v1/analyses": one object, at most 127 levels deep, nothing after it.
[[nodiscard]] Result<AnalysisResult> parse_prosody_analysis(std::string_view body);
[[nodiscard]] Result<void> read_analysis_result(const JsonIn& in, AnalysisResult& out);
// The "result" of a finished comparison job.
[[nodiscard]] Result<void> read_compare_outcome(const JsonIn& in, CompareOutcome& out);

// Direct text forms (keys in field order).
[[nodiscard]] OrderedJson report_json(const CompareReport& report);
[[nodiscard]] OrderedJson breakdown_json(const std::vector<PhonemeBreakdownWord>& words);
// Document forms (keys sorted).
[[nodiscard]] Json report_document(const CompareReport& report);
[[nodiscard]] Json breakdown_document(const std::vector<PhonemeBreakdownWord>& words);

// The answer of the local shadow comparisons.
struct PitchComparison {
    std::vector<float> ref_peaks;
    std::vector<float> user_peaks;
    media::PitchContour reference;
    media::PitchContour user;
    float similarity = 0;
    float timing = 0;
    std::int64_t ref_ms = 0;
    std::int64_t user_ms = 0;
};
[[nodiscard]] OrderedJson pitch_contour_json(const media::PitchContour& contour);
[[nodiscard]] OrderedJson pitch_comparison_json(const PitchComparison& comparison);

// The payload of "prosody-card-progress".
[[nodiscard]] OrderedJson card_progress_json(std::uint64_t done, std::uint64_t total);

}  // namespace vellumora::prosody
