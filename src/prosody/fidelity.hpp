#pragma once
// The per-word prosody of both recordings of a comparison, reshaped from the service's words:
// timing in milliseconds, the pitch contour and norms of the word's "visual", its syllables, and
// whether the stressed syllable is the target one. Nothing is computed from audio. Pure.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "prosody/records.hpp"

namespace vellumora::prosody {

struct ProsodySyllable {
    std::string text;
    std::optional<float> prominence;
    bool is_target = false;
    bool is_realized = false;
};

// One word of one recording (the written record is `WordProsody`).
struct SyllableProsody {
    std::string text;
    double start_ms = 0;
    double end_ms = 0;
    std::vector<float> contour;
    std::optional<float> pitch_norm;
    std::optional<float> energy_norm;
    std::vector<ProsodySyllable> syllables;
    std::optional<bool> stress_match;
};

struct ProsodyFidelity {
    bool available = false;
    std::vector<SyllableProsody> reference_words;
    std::vector<SyllableProsody> user_words;
};

// Nothing for a word without both times; mistyped members fall back to empty values.
[[nodiscard]] std::optional<SyllableProsody> word_fidelity(const PWord& word);
// Every word of every segment that word_fidelity keeps, in order (without stress_match).
[[nodiscard]] std::vector<SyllableProsody> fidelity_for_words(const AnalysisResult& analysis);
// Null for fewer than two syllables, no stressed one (no realised mark and no prominence) or no
// target; of equal prominences the later syllable counts as stressed.
[[nodiscard]] std::optional<bool> stress_match(const std::vector<ProsodySyllable>& syllables);
// Both lists with stress_match filled in; available when the reference has a word.
[[nodiscard]] ProsodyFidelity build_prosody_fidelity(std::vector<SyllableProsody> reference,
                                                     std::vector<SyllableProsody> user);

[[nodiscard]] OrderedJson words_json(const std::vector<SyllableProsody>& words);
[[nodiscard]] OrderedJson fidelity_json(const ProsodyFidelity& fidelity);

}  // namespace vellumora::prosody
