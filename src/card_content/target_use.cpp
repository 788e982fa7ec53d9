/*
 * Decides whether a sentence contains a target word or its surface form, in some inflection.
 * sentence_uses_target picks one of three comparisons by language: stems for English, plain
 * substring search for languages written without spaces, and shared word beginnings for the rest.
 * In each, the target and the surface form are tried in turn and one match is enough. Both sides
 * go through the same folding or stemming before they are compared. The only shared state is a
 * constant table of irregular forms.
 */
#include "card_content/target_use.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language/content_lang.hpp"

namespace vellumora::card_content {
namespace {

// Words dropped from an English target before matching, so that "to give up" is judged by "give"
// and "up". The comparison is exact, so callers pass lower-cased words.
constexpr std::array<std::string_view, 30> kStopWords = {
    "a",  "an",   "the",   "and",  "or", "as",   "at",  "by",  "for",  "from",
    "in", "of",   "on",    "that", "to", "with", "is",  "are", "was",  "were",
    "be", "been", "being", "am",   "do", "does", "did", "has", "have", "had",
};

bool is_stop_word(std::string_view w) {
    return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

struct Irregular {
    std::string_view base;
    std::initializer_list<std::string_view> forms;
};

// Maps each irregular form to its base, the reverse of how the entries are written. A base is not
// a key merely by having an entry: "go" is not found, and crude_stem then uses the word as it
// stands. That is why "put" lists only "putting".
const std::unordered_map<std::string_view, std::string_view>& irregular_table() {
    static const auto table = [] {
        const Irregular entries[] = {
            {"be", {"am", "is", "are", "was", "were", "been", "being"}},
            {"have", {"has", "had", "having"}},
            {"do", {"does", "did", "done", "doing"}},
            {"go", {"went", "gone", "going"}},
            {"come", {"came", "coming"}},
            {"become", {"became", "becoming"}},
            {"see", {"saw", "seen", "seeing"}},
            {"hear", {"heard", "hearing"}},
            {"say", {"said", "saying"}},
            {"tell", {"told", "telling"}},
            {"speak", {"spoke", "spoken", "speaking"}},
            {"get", {"got", "gotten", "getting"}},
            {"give", {"gave", "given", "giving"}},
            {"take", {"took", "taken", "taking"}},
            {"make", {"made", "making"}},
            {"put", {"putting"}},
            {"set", {"setting"}},
            {"think", {"thought", "thinking"}},
            {"know", {"knew", "known", "knowing"}},
            {"find", {"found", "finding"}},
            {"leave", {"left", "leaving"}},
            {"feel", {"felt", "feeling"}},
            {"bring", {"brought", "bringing"}},
            {"buy", {"bought", "buying"}},
            {"catch", {"caught", "catching"}},
            {"teach", {"taught", "teaching"}},
            {"run", {"ran", "running"}},
            {"sit", {"sat", "sitting"}},
            {"stand", {"stood", "standing"}},
            {"lie", {"lay", "lain", "lying"}},
            {"lay", {"laid", "laying"}},
            {"hold", {"held", "holding"}},
            {"keep", {"kept", "keeping"}},
            {"lose", {"lost", "losing"}},
            {"win", {"won", "winning"}},
            {"mean", {"meant", "meaning"}},
            {"read", {"reading"}},
            {"write", {"wrote", "written", "writing"}},
            {"drive", {"drove", "driven", "driving"}},
            {"ride", {"rode", "ridden", "riding"}},
            {"rise", {"rose", "risen", "rising"}},
            {"fall", {"fell", "fallen", "falling"}},
            {"eat", {"ate", "eaten", "eating"}},
            {"drink", {"drank", "drunk", "drinking"}},
            {"sleep", {"slept", "sleeping"}},
            {"swim", {"swam", "swum", "swimming"}},
            {"fly", {"flew", "flown", "flying"}},
            {"fight", {"fought", "fighting"}},
            {"grow", {"grew", "grown", "growing"}},
            {"show", {"showed", "shown", "showing"}},
            {"throw", {"threw", "thrown", "throwing"}},
            {"blow", {"blew", "blown", "blowing"}},
            {"draw", {"drew", "drawn", "drawing"}},
            {"break", {"broke", "broken", "breaking"}},
            {"choose", {"chose", "chosen", "choosing"}},
            {"spend", {"spent", "spending"}},
            {"send", {"sent", "sending"}},
            {"build", {"built", "building"}},
            {"lend", {"lent", "lending"}},
            {"bend", {"bent", "bending"}},
            {"pay", {"paid", "paying"}},
            {"quit", {"quitting"}},
            {"shut", {"shutting"}},
            {"cut", {"cutting"}},
            {"hit", {"hitting"}},
            {"hurt", {"hurting"}},
            {"cost", {"costing"}},
            {"let", {"letting"}},
            {"can", {"could"}},
            {"will", {"would"}},
            {"shall", {"should"}},
            {"may", {"might"}},
            {"must", {"must"}},
            {"child", {"children"}},
            {"man", {"men"}},
            {"woman", {"women"}},
            {"person", {"people"}},
            {"foot", {"feet"}},
            {"tooth", {"teeth"}},
            {"mouse", {"mice"}},
            {"goose", {"geese"}},
            {"ox", {"oxen"}},
            {"we", {"us", "our", "ours"}},
            {"they", {"them", "their", "theirs"}},
            {"he", {"him"}},
            {"i", {"my", "mine", "me"}},
            {"it", {"its"}},
            {"good", {"better", "best"}},
            {"bad", {"worse", "worst"}},
            {"much", {"more", "most"}},
            {"little", {"less", "least"}},
            {"far", {"further", "furthest", "farther", "farthest"}},
        };
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto& e : entries) {
            // emplace keeps the first base if a form is listed twice, so the order of entries
            // would decide. Keys and values are views of string literals and stay valid after
            // entries is gone.
            for (const auto form : e.forms) map.emplace(form, e.base);
        }
        return map;
    }();
    return table;
}

// One step of the suffix stripping: a word of at least min_length bytes that has one of the
// endings loses its last removed bytes. An unused second ending is empty.
struct SuffixRule {
    std::size_t min_length;
    std::string_view endings[2];
    std::size_t removed;
};
// The order matters, as the first fitting rule ends the search: "es" must be tried before "s", so
// that "dishes" becomes "dish" and not "dishe". Each min_length exceeds removed by four or more,
// so a stem keeps at least four bytes.
constexpr SuffixRule kSuffixRules[] = {
    {8, {"ings", {}}, 4}, {7, {"ing", {}}, 3}, {8, {"edly", {}}, 4}, {7, {"ied", "ies"}, 3},
    {6, {"ed", "es"}, 2}, {5, {"s", {}}, 1},   {6, {"ly", {}}, 2},
};

// Runs of characters for which `in_word` holds, as UTF-8 slices of `text`.
template <typename Pred>
std::vector<std::string> runs(std::string_view text, Pred in_word) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& ch : decode_utf8(text)) {
        if (in_word(ch.cp)) {
            append_utf8(current, ch.cp);
        } else if (!current.empty()) {
            // The string is moved from here and its content is unspecified until clear() makes it
            // usable for the next run.
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool starts_with(std::u32string_view s, std::u32string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::size_t common_prefix(std::u32string_view a, std::u32string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Compares one target word w with one sentence word s, both folded. Up to three characters, s must
// begin with w. Longer words match when w occurs anywhere in s, as "haus" does in "krankenhaus",
// or when the beginnings agree far enough.
bool word_matches(std::u32string_view w, std::u32string_view s) {
    if (w.size() <= 3) return starts_with(s, w);
    if (s.find(w) != std::u32string_view::npos) return true;
    // Four characters need three in common, longer words four: "casa" and "case" share "cas",
    // "moneta" and "monete" share "monet". The ending is thus free to change.
    const std::size_t need = w.size() == 4 ? 3 : 4;
    return common_prefix(w, s) >= need;
}

// Every word of the candidate must match some sentence word, but neither order nor adjacency
// counts, and one sentence word may serve several. A candidate without letters has nothing to look
// for and counts as present.
bool candidate_in_words(std::string_view folded_candidate,
                        const std::vector<std::u32string>& sentence_words) {
    const auto words = letter_runs(folded_candidate);
    if (words.empty()) return true;
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        // Lengths in word_matches are meant in characters: "più" has three, but four bytes in
        // UTF-8, which would put it under the wrong rule.
        const std::u32string w = utf8_to_u32(word);
        return std::any_of(sentence_words.begin(), sentence_words.end(),
                           [&](const std::u32string& s) { return word_matches(w, s); });
    });
}

}  // namespace

// Looks up one step only and expects lower case. A base form or a regular word gives nullopt.
std::optional<std::string> irregular_base_form(std::string_view word) {
    const auto& table = irregular_table();
    if (auto it = table.find(word); it != table.end()) return std::string(it->second);
    return std::nullopt;
}

// The result is a key for prefix comparison and need not be a word. "walked" becomes "walk";
// "went" becomes "go" through the table, which no suffix rule could reach. Lengths are counted in
// bytes.
std::string crude_stem(std::string_view word) {
    std::string b = irregular_base_form(word).value_or(std::string(word));
    for (const auto& rule : kSuffixRules) {
        if (b.size() < rule.min_length) continue;
        for (const auto ending : rule.endings) {
            // Every string ends with the empty string, so without the first test an unused slot
            // would cut bytes off any word that is long enough.
            if (!ending.empty() && b.ends_with(ending)) {
                b.resize(b.size() - rule.removed);
                return b;
            }
        }
    }
    return b;
}

// Composing first makes an accented letter the same code point on both sides, however it was
// typed, and keeps the character counts in word_matches right.
std::string fold_for_match(std::string_view text) {
    return to_lower_unicode(normalize_unicode(text, NormalForm::Nfc));
}

std::vector<std::string> english_words(std::string_view text) {
    auto raw = runs(text, [](char32_t c) { return c == U'\'' || is_letter(c); });
    std::vector<std::string> out;
    for (auto& run : raw) {
        std::string_view v = run;
        while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
        while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
        // A run of nothing but apostrophes is empty once trimmed. Inner ones stay: "'don't'"
        // yields "don't".
        if (v.empty()) continue;
        out.push_back(to_lower_unicode(v));
    }
    return out;
}

std::vector<std::string> letter_runs(std::string_view text) {
    return runs(text, [](char32_t c) { return is_letter(c); });
}

// Stems the sentence once, then asks of each candidate whether all its stems are found there, in
// any order. "give up" is found in "She gave it up", whose stems are "she", "give", "it" and "up".
bool english_sentence_uses_target(std::string_view sentence, std::string_view target_word,
                                  const std::optional<std::string>& surface_form) {
    std::vector<std::string> sentence_stems;
    for (const auto& w : english_words(sentence)) sentence_stems.push_back(crude_stem(w));

    std::vector<std::string_view> candidates{target_word};
    // A surface form that is blank or equals the target but for ASCII case would add nothing, so
    // it is left out.
    if (surface_form && !trim_unicode(*surface_form).empty() &&
        !ascii_iequals(*surface_form, target_word)) {
        candidates.push_back(*surface_form);
    }
    for (const auto candidate : candidates) {
        const auto words = english_words(candidate);
        // Without any English word in the candidate there is nothing to test, and the sentence is
        // accepted.
        if (words.empty()) return true;
        std::vector<std::string> stems;
        for (const auto& w : words) {
            if (!is_stop_word(w)) stems.push_back(crude_stem(w));
        }
        // A target made only of stop words falls back to all its words; otherwise all_of over an
        // empty list would accept any sentence. "had" is then looked for as "have" and is found in
        // "He has time".
        if (stems.empty()) {
            for (const auto& w : words) stems.push_back(crude_stem(w));
        }
        const bool all = std::all_of(stems.begin(), stems.end(), [&](const std::string& s) {
            return std::any_of(
                sentence_stems.begin(), sentence_stems.end(),
                [&](const std::string& t) { return t.starts_with(s) || s.starts_with(t); });
        });
        if (all) return true;
    }
    return false;
}

bool sentence_uses_target(std::string_view lang, std::string_view sentence,
                          std::string_view target_word,
                          const std::optional<std::string>& surface_form) {
    const auto* entry = language::content_lang_by_code(lang);
    // The null test also protects the use of entry further down.
    if (lang == "en" || entry == nullptr) {
        return english_sentence_uses_target(sentence, target_word, surface_form);
    }
    std::vector<std::string> candidates{std::string(target_word)};
    if (surface_form && !trim_unicode(*surface_form).empty() &&
        fold_for_match(*surface_form) != fold_for_match(target_word)) {
        candidates.push_back(*surface_form);
    }
    const std::string folded_sentence = fold_for_match(sentence);
    // No word borders can be found here, so the whole candidate must appear as one piece, trimmed
    // because a stray blank at its edge would prevent the match. A candidate that folds to nothing
    // is accepted.
    if (entry->no_word_spaces) {
        for (const auto& c : candidates) {
            const std::string folded = fold_for_match(trim_unicode(c));
            if (folded.empty() || folded_sentence.find(folded) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::u32string> sentence_words;
    for (const auto& w : letter_runs(folded_sentence)) sentence_words.push_back(utf8_to_u32(w));
    for (const auto& c : candidates) {
        if (candidate_in_words(fold_for_match(c), sentence_words)) return true;
    }
    return false;
}

}  // namespace vellumora::card_content
