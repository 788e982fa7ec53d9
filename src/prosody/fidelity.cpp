/*
 * Reshapes the service's loosely typed word records into typed ones and writes them as JSON.
 * fidelity_for_words runs word_fidelity on each word of one recording, build_prosody_fidelity
 * takes the lists of both recordings and fills in stress_match, and fidelity_json writes the
 * result. Until build_prosody_fidelity has run, stress_match is empty, which the JSON shows as
 * null. Members of the wrong type become empty values instead of errors.
 */
#include "prosody/fidelity.hpp"

#include <nlohmann/json.hpp>

namespace vellumora::prosody {
namespace {

std::optional<float> number_f32(const Json& v) {
    // Integers count as numbers too; strings holding digits do not.
    if (!v.is_number()) return std::nullopt;
    return static_cast<float>(v.get<double>());
}

std::optional<float> member_f32(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return number_f32(*it);
}

ProsodySyllable syllable_of(const Json& e) {
    ProsodySyllable s;
    // An entry that is no object still yields an empty syllable, so the list keeps its length and
    // positions, on which stress_match relies.
    if (!e.is_object()) return s;
    if (auto it = e.find("text"); it != e.end() && it->is_string()) s.text = it->get<std::string>();
    s.prominence = member_f32(e, "prominence");
    if (auto it = e.find("is_target"); it != e.end() && it->is_boolean())
        s.is_target = it->get<bool>();
    if (auto it = e.find("is_realized"); it != e.end() && it->is_boolean()) {
        s.is_realized = it->get<bool>();
    }
    return s;
}

OrderedJson opt_f32(const std::optional<float>& v) {
    return v ? OrderedJson(json_f32(*v)) : OrderedJson(nullptr);
}

}  // namespace

std::optional<SyllableProsody> word_fidelity(const PWord& word) {
    if (!word.start || !word.end) return std::nullopt;
    SyllableProsody out;
    out.text = word.text;
    out.start_ms = *word.start * 1000.0;
    out.end_ms = *word.end * 1000.0;
    if (word.visual.is_object()) {
        out.energy_norm = member_f32(word.visual, "energy_norm");
        out.pitch_norm = member_f32(word.visual, "pitch_norm");
        if (auto it = word.visual.find("contour"); it != word.visual.end() && it->is_array()) {
            for (const auto& v : *it) {
                // Entries that are not numbers are skipped, not replaced, so the contour can be
                // shorter than the array it came from.
                if (auto f = number_f32(v)) out.contour.push_back(*f);
            }
        }
    }
    if (word.syllables.is_array()) {
        for (const auto& e : word.syllables) out.syllables.push_back(syllable_of(e));
    }
    return out;
}

std::vector<SyllableProsody> fidelity_for_words(const AnalysisResult& analysis) {
    std::vector<SyllableProsody> out;
    for (const auto& segment : analysis.segments) {
        for (const auto& word : segment.words) {
            if (auto entry = word_fidelity(word)) out.push_back(std::move(*entry));
        }
    }
    return out;
}

std::optional<bool> stress_match(const std::vector<ProsodySyllable>& syllables) {
    if (syllables.size() < 2) return std::nullopt;
    std::optional<std::size_t> stressed;
    for (std::size_t i = 0; i < syllables.size() && !stressed; ++i) {
        // The first realised mark decides; the loop stops there, and prominence is then not looked
        // at.
        if (syllables[i].is_realized) stressed = i;
    }
    if (!stressed) {
        std::optional<float> best;
        for (std::size_t i = 0; i < syllables.size(); ++i) {
            const auto& p = syllables[i].prominence;
            // With >= the later of equals wins: prominences 0.4, 0.9, 0.9 choose index 2.
            // Syllables without a prominence are passed over.
            if (p && (!best || *p >= *best)) {
                best = *p;
                stressed = i;
            }
        }
        if (!stressed) return std::nullopt;
    }
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        // Only the first target is compared. With the target at 0 and the stress at 1 the answer
        // is false, even if syllable 1 is marked as a target too.
        if (syllables[i].is_target) return i == *stressed;
    }
    return std::nullopt;
}

ProsodyFidelity build_prosody_fidelity(std::vector<SyllableProsody> reference,
                                       std::vector<SyllableProsody> user) {
    // Pointers let one loop change both parameters in place, before they are moved into the
    // result.
    for (auto* list : {&reference, &user}) {
        for (auto& w : *list) w.stress_match = stress_match(w.syllables);
    }
    ProsodyFidelity out;
    // Must be read before the move below, which leaves reference without its words.
    out.available = !reference.empty();
    out.reference_words = std::move(reference);
    out.user_words = std::move(user);
    return out;
}

OrderedJson words_json(const std::vector<SyllableProsody>& words) {
    OrderedJson out = OrderedJson::array();
    for (const auto& w : words) {
        OrderedJson j = OrderedJson::object();
        j["text"] = w.text;
        j["start_ms"] = w.start_ms;
        j["end_ms"] = w.end_ms;
        j["contour"] = json_f32_array(w.contour);
        j["pitch_norm"] = opt_f32(w.pitch_norm);
        j["energy_norm"] = opt_f32(w.energy_norm);
        OrderedJson syllables = OrderedJson::array();
        for (const auto& s : w.syllables) {
            OrderedJson sj = OrderedJson::object();
            sj["text"] = s.text;
            sj["prominence"] = opt_f32(s.prominence);
            sj["is_target"] = s.is_target;
            sj["is_realized"] = s.is_realized;
            syllables.push_back(std::move(sj));
        }
        j["syllables"] = std::move(syllables);
        // Null means that no verdict was possible, which differs from false, a stress on the wrong
        // syllable.
        j["stress_match"] = w.stress_match ? OrderedJson(*w.stress_match) : OrderedJson(nullptr);
        out.push_back(std::move(j));
    }
    return out;
}

OrderedJson fidelity_json(const ProsodyFidelity& f) {
    OrderedJson j = OrderedJson::object();
    j["available"] = f.available;
    j["reference_words"] = words_json(f.reference_words);
    j["user_words"] = words_json(f.user_words);
    return j;
}

}  // namespace vellumora::prosody
