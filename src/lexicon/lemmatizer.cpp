#include "lexicon/lemmatizer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::lexicon {
namespace {

// kWordNetExceptions_noun, _verb, _adj and _adv: WordNet 3.0's lists of irregular forms, a form
// and its lemmas on each line (made at build time from Debian's wordnet-base).
#include VELLUMORA_WORDNET_EXCEPTIONS_INC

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

// One lemma WordNet gives an irregular form, and the kind of word of the list it is in.
struct Exception {
    std::string lemma;
    std::uint8_t kind;
};
// WordNet's lists by form; a form the adjective list gives itself as its lemma (liver, after,
// customer) is one WordNet holds to be no comparative.
struct Exceptions {
    std::unordered_map<std::string, std::vector<Exception>> lemmas;
    std::unordered_set<std::string> not_compared;
};

const Exceptions& wordnet_exceptions() {
    static const auto* table = [] {
        auto* m = new Exceptions();
        const std::pair<std::string_view, std::uint8_t> lists[] = {
            {kWordNetExceptions_noun, word_kind::kNoun},
            {kWordNetExceptions_verb, word_kind::kVerb},
            {kWordNetExceptions_adj, word_kind::kAdjective},
            {kWordNetExceptions_adv, word_kind::kAdverb}};
        for (const auto& [text, kind] : lists) {
            for (std::string_view rest = text; !rest.empty();) {
                const auto nl = std::min(rest.find('\n'), rest.size());
                std::string_view line = rest.substr(0, nl);
                rest.remove_prefix(std::min(nl + 1, rest.size()));
                const auto sp = line.find(' ');
                if (sp == std::string_view::npos) continue;
                const std::string form(line.substr(0, sp));
                line.remove_prefix(sp + 1);
                while (!line.empty()) {
                    const auto end = std::min(line.find(' '), line.size());
                    const std::string_view lemma = line.substr(0, end);
                    if (!lemma.empty() && lemma != form) {
                        m->lemmas[form].push_back({std::string(lemma), kind});
                    } else if (lemma == form && kind == word_kind::kAdjective) {
                        m->not_compared.insert(form);
                    }
                    line.remove_prefix(std::min(end + 1, line.size()));
                }
            }
        }
        return m;
    }();
    return *table;
}

std::string_view exception_pos(std::uint8_t kind) {
    switch (kind) {
        case word_kind::kNoun:
            return "noun";
        case word_kind::kVerb:
            return "verb";
        case word_kind::kAdjective:
            return "adjective";
        default:
            return "adverb";
    }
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

// Where a candidate comes from, in the order the choice among ungraded ones takes them: the word
// less its final "s", which keeps the whole of a known word (soles: sole, synapses: synapse);
// WordNet's lists of irregular forms (oases: oasis); the other spelling rules, whose stems are
// as often another word's ("oas" of oases, "conn" of conned).
enum class Source : std::uint8_t { kLessS, kWordNet, kRules };
constexpr std::size_t kSources = 3;

// One reduction the rules offer for a word: the lemma, the part of speech the rule gives it, and
// the kinds of word its ending makes.
struct Candidate {
    std::string lemma;
    std::string_view pos;
    std::uint8_t fits;
    // Weighed only when graded for a kind it fits: a candidate the plain rules do not have.
    bool graded_only = false;
    Source source = Source::kRules;
};

constexpr std::uint8_t kNounOrVerb = word_kind::kNoun | word_kind::kVerb;
constexpr std::uint8_t kAdjOrAdv = word_kind::kAdjective | word_kind::kAdverb;

// One syllable ending consonant-vowel-consonant, the last not "w" or "x": such a word doubles
// its last letter before "-ing", "-ed", "-er" and "-est" (hop: hopping, big: bigger), so a stem
// of this shape left by one of those endings is rather the stem of a word in "-e" (hoping: hope,
// cutest: cute).
bool doubles_before_suffix(std::string_view s) {
    if (!cvc(s) || s.back() == 'w' || s.back() == 'x') return false;
    int groups = 0;
    bool in_group = false;
    for (char c : s) {
        const bool v = is_vowel(c) || c == 'y';
        if (v && !in_group) ++groups;
        in_group = v;
    }
    return groups == 1;
}

// The kinds a bare stem left by "-ing", "-ed", "-er" or "-est" fits: none when its own form of
// that ending would double its last letter.
std::uint8_t bare_stem_fits(std::string_view stem, std::uint8_t kinds) {
    return doubles_before_suffix(stem) ? 0 : kinds;
}

// The four candidates of "ing" and "ed", in their order. `e_after_vowel`: whether stem + "e"
// may follow a stem ending in a vowel or "y"; after "u" it always may, as the "e" of "-ue" goes
// before "-ing" (arguing, continuing), while other vowels keep theirs (seeing, dyeing, hoeing).
void verb_stems(std::string_view stem, bool e_after_vowel, std::vector<Candidate>& out) {
    const std::string s(stem);
    const bool vowel_end = !s.empty() && (is_vowel(s.back()) || s.back() == 'y') && s.back() != 'u';
    const std::uint8_t e_fits = e_after_vowel || !vowel_end ? word_kind::kVerb : 0;
    if (cvc(stem)) out.push_back({s + "e", "verb", word_kind::kVerb});
    out.push_back({s, "verb", bare_stem_fits(stem, word_kind::kVerb)});
    if (doubled_consonant(stem))
        out.push_back({s.substr(0, s.size() - 1), "verb", word_kind::kVerb});
    out.push_back({s + "e", "verb", e_fits});
}

// "es" is the plural and third-person ending after s, x, z, ch, sh and o (boxes, goes); after
// any other letter the "e" belongs to the word (suites, fees).
bool takes_es(std::string_view stem) {
    return ends_with(stem, "s") || ends_with(stem, "x") || ends_with(stem, "z") ||
           ends_with(stem, "ch") || ends_with(stem, "sh") || ends_with(stem, "o");
}

// How the "-est" and "-er" rules take part: as the rules have them (the word is not known), not
// at all (it is known), or weighed only as graded adjectives (the kinds' choice for a word known
// without a level: older, larger).
enum class Compared { kPlain, kNone, kGradedAdjective };

// Every reduction of the rules for the lower-cased word `w`, in the rules' order, whether known
// or not. `silent_e_of_er` adds the stem + "e" of "-er" (looser: loose), which the plain rules
// have not and the kinds' choice takes only when it is graded.
std::vector<Candidate> candidates(std::string_view v, Compared compared, bool silent_e_of_er) {
    std::vector<Candidate> out;
    const auto n = v.size();
    auto cut = [&](std::size_t k) { return std::string(v.substr(0, n - k)); };
    if (n >= 4) {
        if (n >= 5 && ends_with(v, "ly")) {
            out.push_back({cut(2), "adverb", word_kind::kAdjective});
            if (v[n - 3] == 'i') out.push_back({cut(3) + "y", "adverb", word_kind::kAdjective});
        }
        if (ends_with(v, "ies")) out.push_back({cut(3) + "y", "", kNounOrVerb});
        if (ends_with(v, "ied")) out.push_back({cut(3) + "y", "verb", word_kind::kVerb});
        if (n >= 5 && ends_with(v, "ing")) verb_stems(v.substr(0, n - 3), false, out);
        if (ends_with(v, "ed")) verb_stems(v.substr(0, n - 2), true, out);
        const bool only_graded = compared == Compared::kGradedAdjective;
        const std::uint8_t fits = only_graded ? word_kind::kAdjective : kAdjOrAdv;
        auto compared_stems = [&](std::size_t cut_by, bool with_e, bool e_graded_only) {
            const std::string stem = cut(cut_by);
            out.push_back({stem, "adjective", bare_stem_fits(stem, fits), only_graded});
            if (doubled_consonant(stem)) {
                out.push_back({stem.substr(0, stem.size() - 1), "adjective", fits, only_graded});
            }
            if (!stem.empty() && stem.back() == 'i') {
                out.push_back(
                    {stem.substr(0, stem.size() - 1) + "y", "adjective", fits, only_graded});
            }
            if (with_e) {
                out.push_back({stem + "e", "adjective", fits, only_graded || e_graded_only});
            }
        };
        if (compared != Compared::kNone) {
            if (n >= 5 && ends_with(v, "est")) compared_stems(3, true, false);
            if (ends_with(v, "er")) compared_stems(2, silent_e_of_er, true);
        }
        if (ends_with(v, "es")) {
            out.push_back({cut(1), "", kNounOrVerb, false, Source::kLessS});
            const std::string stem = cut(2);
            out.push_back({stem, "", takes_es(stem) ? kNounOrVerb : std::uint8_t{0}});
        }
    }
    if (n >= 3 && ends_with(v, "s") && !ends_with(v, "ss") && !ends_with(v, "us")) {
        out.push_back({cut(1), "", kNounOrVerb, false, Source::kLessS});
    }
    return out;
}

// Whether `lemma` is the one the ending of `w` makes where two of its stems could be: "-ches",
// "-shes", "-sses" and "-xes" drop "-es" (marches: march, not marche); "-ies" and "-ied" after a
// consonant give "-y" or "-ie" (dies: die or dy, skied: sky or skie, never ski).
bool ending_makes(std::string_view w, std::string_view lemma) {
    const auto n = w.size();
    for (std::string_view end : {"ches", "shes", "sses", "xes"}) {
        if (ends_with(w, end)) return lemma == w.substr(0, n - 2);
    }
    if (n >= 5 && (ends_with(w, "ies") || ends_with(w, "ied")) && !is_vowel(w[n - 4])) {
        const std::string_view stem = w.substr(0, n - 3);
        return lemma.size() > stem.size() && lemma.starts_with(stem) &&
               (lemma.substr(stem.size()) == "y" || lemma.substr(stem.size()) == "ie");
    }
    return false;
}

// The irregular form's lemma, or none.
std::optional<std::pair<std::string, std::string>> irregular(const std::string& w) {
    const auto& table = irregular_forms();
    if (auto it = table.find(w); it != table.end()) {
        return std::pair{it->second, suffix_part_of_speech(w)};
    }
    return std::nullopt;
}

template <class Set>
std::string restore_e(std::string_view lemma, std::string_view surface, const Set* known) {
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

template <class Set>
std::optional<std::string> revert_e(std::string_view lemma, std::string_view surface,
                                    const Set& known) {
    const std::string l = ascii_lower(trim_ascii(lemma));
    const std::string s = ascii_lower(trim_ascii(surface));
    if (l.size() < 2 || l.back() != 'e' || l.find(' ') != std::string::npos) return std::nullopt;
    const std::string stem = l.substr(0, l.size() - 1);
    if (s != stem + "ing" && s != stem + "ed") return std::nullopt;
    if (!known.empty() && known.contains(stem) && !known.contains(l)) return stem;
    return std::nullopt;
}

// How a word stands before a noun: articles and the like, which stand nowhere else; possessives;
// demonstratives and quantifiers that also stand alone as pronouns, before a singular or mass
// noun (this, each, some, any) or a plural one (these, those). Not "that" or "her", after which
// an "-ing" form is as often a verb (I saw her painting).
enum class Determiner { kNone, kOnly, kPossessive, kOrPronoun, kOrPluralPronoun };

Determiner determiner_of(std::string_view w) {
    static constexpr std::pair<std::string_view, Determiner> kDeterminers[] = {
        {"a", Determiner::kOnly},
        {"an", Determiner::kOnly},
        {"the", Determiner::kOnly},
        {"no", Determiner::kOnly},
        {"every", Determiner::kOnly},
        {"my", Determiner::kPossessive},
        {"your", Determiner::kPossessive},
        {"his", Determiner::kPossessive},
        {"its", Determiner::kPossessive},
        {"our", Determiner::kPossessive},
        {"their", Determiner::kPossessive},
        {"this", Determiner::kOrPronoun},
        {"each", Determiner::kOrPronoun},
        {"some", Determiner::kOrPronoun},
        {"any", Determiner::kOrPronoun},
        {"these", Determiner::kOrPluralPronoun},
        {"those", Determiner::kOrPluralPronoun}};
    for (const auto& [word, kind] : kDeterminers) {
        if (word == w) return kind;
    }
    return Determiner::kNone;
}

// `w` with each right single quotation mark written as "'".
std::string straight_apostrophes(std::string_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size();) {
        if (w.substr(i, 3) == "\xE2\x80\x99") {
            out += '\'';
            i += 3;
        } else {
            out += w[i++];
        }
    }
    return out;
}

// A lower-case form of "be", also negated (wasn't) or joined to its subject (I'm, they're);
// "'s" is left out, as it is as often "has".
bool is_form_of_be(std::string_view w) {
    const std::string b = straight_apostrophes(w);
    if (b == "be" || b == "isn't" || b == "aren't" || b == "wasn't" || b == "weren't") return true;
    if (ends_with(b, "'m") || ends_with(b, "'re")) return true;
    const auto it = irregular_forms().find(b);
    return it != irregular_forms().end() && it->second == "be";
}

// Whether the subject of a form of "be" is a pronoun that names people: joined to it (I'm,
// you're) or the word before it, alone or joined to an auxiliary (I was, they've been).
bool person_subject(std::string_view be, std::string_view before_be) {
    auto person = [](std::string_view w) {
        const std::string s = straight_apostrophes(to_lower_unicode(w));
        const std::string_view subject = std::string_view(s).substr(0, s.find('\''));
        for (std::string_view p : {"i", "you", "he", "she", "we", "they"}) {
            if (subject == p) return true;
        }
        return false;
    };
    return (straight_apostrophes(be).find('\'') != std::string::npos && person(be)) ||
           (!before_be.empty() && person(before_be));
}

// The kinds of word `word` is graded as.
std::uint8_t graded_kinds(const KnownWords& known, const std::string& word) {
    const auto it = known.find(word);
    return it == known.end() ? std::uint8_t{0} : it->second.leveled;
}

// The easiest level of `word` as a word of `kind` (one bit), 0 for none.
std::uint8_t easiest(const KnownWords& known, const std::string& word, std::uint8_t kind) {
    const auto it = known.find(word);
    if (it == known.end()) return 0;
    return it->second.easiest[static_cast<std::size_t>(std::countr_zero(kind))];
}

// Whether `after`, the word right after a graded "-ing" or "-ed" form, is a noun or adjective
// that form stands before (those used cars, these building blocks): graded as one, itself or,
// when it is not graded, its lemma where the rules make it no adverb or verb ("properly",
// "talked"); and not graded as a pronoun, determiner, preposition or conjunction ("Each used a
// ...", "This surprised everyone", "Those living near ...").
bool before_a_noun(std::string_view after, const KnownWords& known) {
    if (after.empty()) return false;
    std::uint8_t leveled = graded_kinds(known, to_lower_unicode(after));
    if (leveled == 0) {
        const auto [lemma, pos] = lemmatize_english(after, known);
        if (pos != "adverb" && pos != "verb") leveled = graded_kinds(known, lemma);
    }
    return (leveled & (word_kind::kNoun | word_kind::kAdjective)) && !(leveled & word_kind::kOther);
}

// Whether an "-ing" or "-ed" form `w` graded as the kinds `leveled` keeps itself as a noun or an
// adjective right after a word that stands before nouns as `determiner`, with `after` right after
// it.
bool keeps_itself_after(Determiner determiner, const std::string& w, std::uint8_t leveled,
                        std::string_view after, const KnownWords& known) {
    if (!(leveled & (word_kind::kNoun | word_kind::kAdjective))) return false;
    switch (determiner) {
        case Determiner::kNone:
            return false;
        case Determiner::kOnly:
            return true;
        case Determiner::kPossessive:
            // its being taught, his being late: the possessive is the subject of the gerund of
            // "be"; the noun "being" comes after an article or a quantifier (a being, every being).
            return w != "being";
        case Determiner::kOrPronoun:
            // this building, each meeting; but an adjective after a pronoun is a verb ("Is this
            // working?", "Each used a different method") unless a noun follows it.
            return (leveled & word_kind::kNoun) || before_a_noun(after, known);
        case Determiner::kOrPluralPronoun:
            // No singular "-ing" noun after these or those ("Those living near the river"): only
            // a form standing before a noun (those used cars).
            return before_a_noun(after, known);
    }
    return false;
}

}  // namespace

void add_level(KnownWord& word, std::uint8_t kinds, int rank) {
    if (rank <= 0) return;
    for (std::size_t i = 0; i < word_kind::kCount; ++i) {
        auto& e = word.easiest[i];
        if ((kinds >> i & 1) && (e == 0 || rank < e)) e = static_cast<std::uint8_t>(rank);
    }
}

std::vector<std::string> wordnet_lemmas(std::string_view form) {
    std::vector<std::string> out;
    const auto& lemmas = wordnet_exceptions().lemmas;
    if (const auto it = lemmas.find(std::string(form)); it != lemmas.end()) {
        for (const auto& e : it->second) out.push_back(e.lemma);
    }
    return out;
}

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

std::uint8_t word_kind_of(std::string_view pos) {
    if (pos.empty()) return word_kind::kAny;
    if (pos == "noun") return word_kind::kNoun;
    if (pos == "verb" || pos == "auxiliary verb" || pos == "modal verb" || pos == "linking verb") {
        return word_kind::kVerb;
    }
    if (pos == "adjective") return word_kind::kAdjective;
    if (pos == "adverb") return word_kind::kAdverb;
    return word_kind::kOther;
}

std::pair<std::string, std::string> lemmatize_english(std::string_view word, const WordSet& known) {
    std::string w = to_lower_unicode(word);
    if (w.empty()) return {"", ""};
    if (auto r = irregular(w)) return std::move(*r);
    for (auto& c : candidates(w, has(known, w) ? Compared::kNone : Compared::kPlain, false)) {
        if (has(known, c.lemma)) return {std::move(c.lemma), std::string(c.pos)};
    }
    auto pos = suffix_part_of_speech(w);
    return {std::move(w), std::move(pos)};
}

std::pair<std::string, std::string> lemmatize_english(std::string_view word,
                                                      const KnownWords& known) {
    std::string w = to_lower_unicode(word);
    if (w.empty()) return {"", ""};
    if (auto r = irregular(w)) return std::move(*r);
    const auto self = known.find(w);
    const bool self_known = self != known.end();
    const bool self_leveled = self_known && self->second.leveled != 0;
    const auto& exceptions = wordnet_exceptions();
    // A comparative the dictionary knows only without a level, as an adjective or adverb (older,
    // larger, faster), still takes a graded adjective. Not a word it knows as a verb or only as a
    // noun, whose "-er" is as often its own (commoner, westerner), nor one WordNet holds to be no
    // comparative (liver).
    const bool as_compared = self_known && (self->second.kinds & kAdjOrAdv) &&
                             !(self->second.kinds & word_kind::kVerb) &&
                             !exceptions.not_compared.contains(w);
    const Compared compared = !self_known    ? Compared::kPlain
                              : self_leveled ? Compared::kNone
                              : as_compared  ? Compared::kGradedAdjective
                                             : Compared::kNone;
    auto all = candidates(w, compared, true);
    // WordNet's lemmas of an irregular form (fled: flee, wives: wife) come after the rules' own,
    // and not for a form the dictionary grades as a word of its own (data, media).
    if (!self_leveled) {
        if (const auto it = exceptions.lemmas.find(w); it != exceptions.lemmas.end()) {
            for (const auto& e : it->second)
                all.push_back({e.lemma, exception_pos(e.kind), e.kind, false, Source::kWordNet});
        }
    }
    const Candidate* graded = nullptr;
    // The first known candidate that fits its ending's kinds, and the first known at all, by
    // source: where nothing is graded the sources' order decides between them.
    const Candidate* fitting[kSources] = {};
    const Candidate* first[kSources] = {};
    for (const auto& c : all) {
        const auto it = known.find(c.lemma);
        if (it == known.end() || (c.graded_only && !(it->second.leveled & c.fits))) continue;
        const auto source = static_cast<std::size_t>(c.source);
        if (!first[source]) first[source] = &c;
        if (!(it->second.kinds & c.fits)) continue;
        if (!fitting[source]) fitting[source] = &c;
        if (!(it->second.leveled & c.fits)) continue;
        // A graded candidate before one without a level; among graded ones, the one the form's
        // ending makes, else the first in the rules' order.
        if (ending_makes(w, c.lemma)) {
            graded = &c;
            break;
        }
        if (!graded) graded = &c;
    }
    auto earliest = [](const Candidate* const(&by_source)[kSources]) {
        for (const auto* c : by_source) {
            if (c) return c;
        }
        return static_cast<const Candidate*>(nullptr);
    };
    const Candidate* chosen = graded              ? graded
                              : self_leveled      ? nullptr
                              : earliest(fitting) ? earliest(fitting)
                              : self_known        ? nullptr
                                                  : earliest(first);
    if (chosen) return {chosen->lemma, std::string(chosen->pos)};
    auto pos = suffix_part_of_speech(w);
    return {std::move(w), std::move(pos)};
}

std::pair<std::string, std::string> lemmatize_english_after(const WordsAround& around,
                                                            std::string_view word,
                                                            const KnownWords& known) {
    std::string w = to_lower_unicode(word);
    const auto n = w.size();
    const bool ing = n >= 5 && ends_with(w, "ing");
    const bool ed = n >= 4 && ends_with(w, "ed");
    if ((ing || ed) && !around.before.empty()) {
        const std::uint8_t leveled = graded_kinds(known, w);
        const std::string b = to_lower_unicode(around.before);
        if (keeps_itself_after(determiner_of(b), w, leveled, around.after, known)) {
            return {std::move(w), leveled & word_kind::kNoun ? "noun" : "adjective"};
        }
        if (ed && (leveled & word_kind::kAdjective) && is_form_of_be(b)) {
            auto verb = lemmatize_english(word, known);
            const auto adjective_rank = easiest(known, w, word_kind::kAdjective);
            const auto verb_rank = easiest(known, verb.first, word_kind::kVerb);
            // The passive where the verb is graded easier than the adjective (is expected to),
            // or as easy and the subject is no person, whose state the adjective would name
            // (it was developed; but I was worried, they were married).
            const bool passive =
                verb.first != w && adjective_rank != 0 && verb_rank != 0 &&
                (verb_rank < adjective_rank ||
                 (verb_rank == adjective_rank && !person_subject(b, around.before_that)));
            if (passive) return verb;
            return {std::move(w), "adjective"};
        }
    }
    return lemmatize_english(word, known);
}

std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                             const WordSet* known) {
    return restore_e(lemma, surface, known);
}

std::string restore_silent_e(std::string_view lemma, std::string_view surface,
                             const KnownWords* known) {
    return restore_e(lemma, surface, known);
}

std::optional<std::string> revert_silent_e(std::string_view lemma, std::string_view surface,
                                           const WordSet& known) {
    return revert_e(lemma, surface, known);
}

std::optional<std::string> revert_silent_e(std::string_view lemma, std::string_view surface,
                                           const KnownWords& known) {
    return revert_e(lemma, surface, known);
}

}  // namespace vellumora::lexicon
