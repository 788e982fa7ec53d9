#include "lexicon/lemmatizer.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::lexicon {
namespace {

// Each entry: a lemma, then its irregular forms, separated by blanks.
constexpr std::string_view kIrregular[] = {"be am is are was were been being",
                                           "have has had having",
                                           "do does did done doing",
                                           "go went gone going",
                                           "come came coming",
                                           "become became becoming",
                                           "see saw seen seeing",
                                           "hear heard hearing",
                                           "say said saying",
                                           "tell told telling",
                                           "speak spoke spoken speaking",
                                           "get got gotten getting",
                                           "give gave given giving",
                                           "take took taken taking",
                                           "make made making",
                                           "put putting",
                                           "set setting",
                                           "think thought thinking",
                                           "know knew known knowing",
                                           "find found finding",
                                           "leave left leaving",
                                           "feel felt feeling",
                                           "bring brought bringing",
                                           "buy bought buying",
                                           "catch caught catching",
                                           "teach taught teaching",
                                           "run ran running",
                                           "sit sat sitting",
                                           "stand stood standing",
                                           "lie lay lain lying",
                                           "lay laid laying",
                                           "hold held holding",
                                           "keep kept keeping",
                                           "lose lost losing",
                                           "win won winning",
                                           "mean meant meaning",
                                           "read reading",
                                           "write wrote written writing",
                                           "drive drove driven driving",
                                           "ride rode ridden riding",
                                           "rise rose risen rising",
                                           "fall fell fallen falling",
                                           "eat ate eaten eating",
                                           "drink drank drunk drinking",
                                           "sleep slept sleeping",
                                           "swim swam swum swimming",
                                           "fly flew flown flying",
                                           "fight fought fighting",
                                           "grow grew grown growing",
                                           "show showed shown showing",
                                           "throw threw thrown throwing",
                                           "blow blew blown blowing",
                                           "draw drew drawn drawing",
                                           "break broke broken breaking",
                                           "choose chose chosen choosing",
                                           "spend spent spending",
                                           "send sent sending",
                                           "build built building",
                                           "lend lent lending",
                                           "bend bent bending",
                                           "pay paid paying",
                                           "quit quitting",
                                           "shut shutting",
                                           "cut cutting",
                                           "hit hitting",
                                           "hurt hurting",
                                           "cost costing",
                                           "let letting",
                                           "can could",
                                           "will would",
                                           "shall should",
                                           "may might",
                                           "must must",
                                           "child children",
                                           "man men",
                                           "woman women",
                                           "person people",
                                           "foot feet",
                                           "tooth teeth",
                                           "mouse mice",
                                           "goose geese",
                                           "ox oxen",
                                           "we us our ours",
                                           "they them their theirs",
                                           "he him",
                                           "i my mine me",
                                           "it its",
                                           "good better best",
                                           "bad worse worst",
                                           "much more most",
                                           "little less least",
                                           "far further furthest farther farthest"};

const std::unordered_map<std::string, std::string>& irregular_forms() {
    static const auto* table = [] {
        auto* m = new std::unordered_map<std::string, std::string>();
        for (std::string_view entry : kIrregular) {
            std::string lemma;
            std::size_t i = 0;
            bool first = true;
            while (i < entry.size()) {
                std::size_t j = entry.find(' ', i);
                if (j == std::string_view::npos) j = entry.size();
                std::string piece(entry.substr(i, j - i));
                if (first) {
                    lemma = piece;
                    first = false;
                } else {
                    m->emplace(std::move(piece), lemma);
                }
                i = j + 1;
            }
        }
        return m;
    }();
    return *table;
}

struct LatinPlural {
    std::string_view lemma, surface, keep;
};
constexpr std::array<LatinPlural, 5> kLatinPlurals{{{"datum", "data", "data"},
                                                    {"medium", "media", "media"},
                                                    {"agendum", "agenda", "agenda"},
                                                    {"bacterium", "bacteria", "bacteria"},
                                                    {"candelabrum", "candelabra", "candelabra"}}};

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Consonant-vowel-consonant ending: hop, us, visit pass; hope, play, feel, look fail.
bool cvc(std::string_view s) {
    const auto n = s.size();
    if (n < 2) return false;
    const char last = s[n - 1];
    if (is_vowel(last) || last == 'y') return false;
    if (!is_vowel(s[n - 2])) return false;
    return n == 2 || !is_vowel(s[n - 3]);
}

// The last two bytes are one and the same ASCII non-vowel.
bool doubled_consonant(std::string_view s) {
    const auto n = s.size();
    if (n < 2) return false;
    const unsigned char a = static_cast<unsigned char>(s[n - 1]);
    return a < 0x80 && s[n - 1] == s[n - 2] && !is_vowel(s[n - 1]);
}

bool has(const WordSet& known, const std::string& w) { return known.contains(w); }

// The four candidates of "ing" and "ed", in their order.
std::optional<std::string> verb_stem(std::string_view stem, const WordSet& known) {
    const std::string s(stem);
    if (cvc(stem) && has(known, s + "e")) return s + "e";
    if (has(known, s)) return s;
    if (doubled_consonant(stem) && has(known, s.substr(0, s.size() - 1))) {
        return s.substr(0, s.size() - 1);
    }
    if (has(known, s + "e")) return s + "e";
    return std::nullopt;
}

}  // namespace

std::string suffix_part_of_speech(std::string_view w) {
    const auto n = w.size();
    if (n < 2) return "";
    if (n >= 5 && ends_with(w, "ly")) return "adverb";
    if (n >= 5 && ends_with(w, "ing")) return "verb";
    if (n >= 4 && ends_with(w, "ed")) return "verb";
    if (n == 2) return "";
    if (n >= 4) {
        for (auto s : {"tion", "sion", "ness", "ity", "ment", "ship"}) {
            if (ends_with(w, s)) return "noun";
        }
        for (auto s : {"able", "ible", "ful", "less"}) {
            if (ends_with(w, s)) return "adjective";
        }
    }
    if (w == "ity") return "noun";
    if (w == "ful") return "adjective";
    if (ends_with(w, "ous") || ends_with(w, "ive")) return "adjective";
    return "";
}

std::pair<std::string, std::string> lemmatize_english(std::string_view word, const WordSet& known) {
    const std::string w = to_lower_unicode(word);
    const auto n = w.size();
    if (w.empty()) return {"", ""};
    const auto& irregular = irregular_forms();
    if (auto it = irregular.find(w); it != irregular.end()) {
        return {it->second, suffix_part_of_speech(w)};
    }
    const std::string_view v(w);
    auto cut = [&](std::size_t k) { return std::string(v.substr(0, n - k)); };
    if (n >= 4) {
        if (n >= 5 && ends_with(v, "ly")) {
            if (has(known, cut(2))) return {cut(2), "adverb"};
            if (v[n - 3] == 'i' && has(known, cut(3) + "y")) return {cut(3) + "y", "adverb"};
        }
        if (ends_with(v, "ies") && has(known, cut(3) + "y")) return {cut(3) + "y", ""};
        if (ends_with(v, "ied") && has(known, cut(3) + "y")) return {cut(3) + "y", "verb"};
        if (n >= 5 && ends_with(v, "ing")) {
            if (auto c = verb_stem(v.substr(0, n - 3), known)) return {*c, "verb"};
        }
        if (ends_with(v, "ed")) {
            if (auto c = verb_stem(v.substr(0, n - 2), known)) return {*c, "verb"};
        }
        const bool whole_known = has(known, w);
        if (n >= 5 && ends_with(v, "est") && !whole_known) {
            const std::string stem = cut(3);
            if (has(known, stem)) return {stem, "adjective"};
            if (doubled_consonant(stem) && has(known, stem.substr(0, stem.size() - 1))) {
                return {stem.substr(0, stem.size() - 1), "adjective"};
            }
            if (!stem.empty() && stem.back() == 'i' &&
                has(known, stem.substr(0, stem.size() - 1) + "y")) {
                return {stem.substr(0, stem.size() - 1) + "y", "adjective"};
            }
            if (has(known, stem + "e")) return {stem + "e", "adjective"};
        }
        if (ends_with(v, "er") && !whole_known) {
            const std::string stem = cut(2);
            if (has(known, stem)) return {stem, "adjective"};
            if (doubled_consonant(stem) && has(known, stem.substr(0, stem.size() - 1))) {
                return {stem.substr(0, stem.size() - 1), "adjective"};
            }
            if (!stem.empty() && stem.back() == 'i' &&
                has(known, stem.substr(0, stem.size() - 1) + "y")) {
                return {stem.substr(0, stem.size() - 1) + "y", "adjective"};
            }
        }
        if (ends_with(v, "es")) {
            if (has(known, cut(1))) return {cut(1), ""};
            if (has(known, cut(2))) return {cut(2), ""};
        }
    }
    if (n >= 3 && ends_with(v, "s") && !ends_with(v, "ss") && !ends_with(v, "us") &&
        has(known, cut(1))) {
        return {cut(1), ""};
    }
    return {w, suffix_part_of_speech(w)};
}

std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                             const WordSet* known) {
    const std::string s = ascii_lower(trim_ascii(surface));
    for (const auto& row : kLatinPlurals) {
        if (ascii_iequals(lemma, row.lemma) && s == row.surface) return std::string(row.keep);
    }
    const std::string l = ascii_lower(trim_ascii(lemma));
    if (l.empty() || l.find(' ') != std::string::npos || s.find(' ') != std::string::npos) {
        return std::string(lemma);
    }
    if ((s == l + "ing" || s == l + "ed") && cvc(l) && known && known->contains(l + "e")) {
        return l + "e";
    }
    return std::string(lemma);
}

std::optional<std::string> revert_silent_e(std::string_view lemma, std::string_view surface,
                                           const WordSet& known) {
    const std::string l = ascii_lower(trim_ascii(lemma));
    const std::string s = ascii_lower(trim_ascii(surface));
    if (l.size() < 2 || l.back() != 'e' || l.find(' ') != std::string::npos) return std::nullopt;
    const std::string stem = l.substr(0, l.size() - 1);
    if (s != stem + "ing" && s != stem + "ed") return std::nullopt;
    if (!known.empty() && known.contains(stem) && !known.contains(l)) return stem;
    return std::nullopt;
}

}  // namespace vellumora::lexicon
