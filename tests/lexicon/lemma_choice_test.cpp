// The lemmatiser with the dictionary a fresh install has (the built seed set up with the carried
// lists), against the rules' first known candidate: over a few pages of ordinary English, every
// word whose lemma the dictionary's kinds of word or the words around it change, with the lemma it
// should have; forms alone and in sentences with the lemma and level their card gets; and over the
// regular forms of every headword, that no form gets a worse lemma.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/lemmatizer.hpp"
#include "lexicon/levels.hpp"
#include "lexicon/ordinary_english.hpp"
#include "lexicon/pipeline.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {
namespace {

// Each changed word: the lemma a learner's dictionary lists it under, "=" for the word itself.
const std::map<std::string, std::string> kRight = {
    {"afterwards", "="},
    {"belongings", "="},
    {"bring", "="},
    {"changed", "change"},
    {"clothes", "="},
    {"crowded", "="},
    {"downstairs", "="},
    {"dying", "die"},
    {"early", "="},
    {"especially", "="},
    {"evening", "="},
    {"friendly", "="},
    {"gently", "="},
    {"his", "="},
    {"lovely", "="},
    {"morning", "="},
    {"need", "="},
    {"news", "="},
    {"pyjamas", "="},
    {"sometimes", "="},
    {"tied", "tie"},
    {"towards", "="},
    {"yours", "="},
    // Irregular forms from WordNet's lists, and the stem + "e" of "-er".
    {"began", "begin"},
    {"born", "bear"},
    {"fed", "feed"},
    {"fitter", "fit"},
    {"forgotten", "forget"},
    {"freer", "free"},
    {"lit", "light"},
    {"met", "meet"},
    {"outgrown", "outgrow"},
    {"safer", "safe"},
    {"shelves", "shelf"},
    {"sold", "sell"},
    {"woke", "wake"},
    {"wore", "wear"},
    {"younger", "young"},
    // Comparatives known only without a level.
    {"faster", "fast"},
    {"greatest", "great"},
    {"larger", "large"},
    {"longer", "long"},
    {"nearest", "near"},
    {"older", "old"},
    {"slower", "slow"},
    {"smaller", "small"},
    // After a determiner (the beginning, a cycling holiday, the proposed site) or "be" (was
    // bored, were delighted, am pleased, was tired, was worried).
    {"beginning", "="},
    {"bored", "="},
    {"building", "="},
    {"cycling", "="},
    {"dancing", "="},
    {"delighted", "="},
    {"following", "="},
    {"heating", "="},
    {"interesting", "="},
    {"meeting", "="},
    {"painting", "="},
    {"pleased", "="},
    {"proposed", "="},
    {"tired", "="},
    {"warning", "="},
    {"wedding", "="},
    {"worried", "="},
};
// Changed words whose new lemma is still not the right one.
const std::set<std::string> kStillWrong = {};

// The dictionary of a fresh install, read as the program reads it.
lexicon::Lexicon fresh_lexicon(const TempDir& dir) {
    auto copied = lexicon::install_seed_dictionary(
        dir.path(), build_tree() / "resources" / "lexicon" / "dictionary.db");
    EXPECT_TRUE(copied && *copied);
    ::testing::internal::CaptureStderr();
    lexicon::setup_dictionary(dir.path(), lexicon::builtin_dictionary_lists());
    (void)::testing::internal::GetCapturedStderr();
    auto lex = lexicon::load_lexicon(dir.path() / "dictionary.db");
    EXPECT_TRUE(lex) << lex.error().text();
    return lex ? std::move(*lex) : lexicon::Lexicon{};
}

lexicon::WordSet words_of(const lexicon::Lexicon& lex) {
    lexicon::WordSet plain;
    for (const auto& [w, _] : lex.words) plain.insert(w);
    return plain;
}

TEST(LemmaChoice, OnOrdinaryEnglishNoLemmaGetsWorse) {
    TempDir dir;
    const auto lex = fresh_lexicon(dir);
    ASSERT_FALSE(lex.words.empty());
    const auto plain = words_of(lex);

    std::size_t running = 0;
    // Each line read as a cue, each word with the words around it: (before, after) of each word
    // whose lemma changed somewhere.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> changed;
    std::string_view text = kOrdinaryEnglish;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        const auto words = lexicon::cue_words(line);
        const auto lemmas = lexicon::lemmatize_cue(words, lex.words);
        for (std::size_t i = 0; i < words.size(); ++i) {
            ++running;
            auto before = lexicon::lemmatize_english(words[i].text, plain).first;
            const auto& after = lemmas[i].first;
            if (before != after) changed[to_lower_unicode(words[i].text)].insert({before, after});
        }
    }
    EXPECT_GT(running, 3000u);
    // What the learner's word list showed with the seed's rare headwords.
    for (const auto& [word, was, now] : {std::tuple{"gently", "gent", "gently"},
                                         {"fully", "ful", "fully"},
                                         {"dying", "dy", "die"},
                                         {"his", "hi", "his"},
                                         {"morning", "morn", "morning"},
                                         {"need", "ne", "need"}}) {
        EXPECT_EQ(lexicon::lemmatize_english(word, plain).first, was) << word;
        EXPECT_EQ(lexicon::lemmatize_english(word, lex.words).first, now) << word;
    }
    std::vector<std::string> unjudged, worse, wrong;
    for (const auto& [word, pairs] : changed) {
        for (const auto& [before, after] : pairs) {
            const auto it = kRight.find(word);
            if (it == kRight.end()) {
                unjudged.push_back(word + ": " + before + " -> " + after);
                continue;
            }
            const std::string right = it->second == "=" ? word : it->second;
            if (before == right) worse.push_back(word + ": " + before + " -> " + after);
            if ((after != right) != kStillWrong.contains(word)) {
                wrong.push_back(word + ": " + after + ", not " + right);
            }
        }
    }
    EXPECT_EQ(changed.size(), kRight.size());  // the table lists exactly the changed words
    EXPECT_EQ(unjudged, std::vector<std::string>{});
    EXPECT_EQ(worse, std::vector<std::string>{});
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The kinds' choice as it stood before stems whose spelling could not have made the word were
// ruled out: every candidate of the rules fits its ending's kinds, and the first graded one wins.
// The choice must be no worse than this one either.
namespace before_the_fix {

using lexicon::KnownWords;
namespace kind = lexicon::word_kind;

struct Candidate {
    std::string lemma;
    std::uint8_t fits;
};

bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool cvc(std::string_view s) {
    const auto n = s.size();
    if (n < 2 || vowel(s[n - 1]) || s[n - 1] == 'y' || !vowel(s[n - 2])) return false;
    return n == 2 || !vowel(s[n - 3]);
}

bool doubled(std::string_view s) {
    const auto n = s.size();
    return n >= 2 && static_cast<unsigned char>(s[n - 1]) < 0x80 && s[n - 1] == s[n - 2] &&
           !vowel(s[n - 1]);
}

void verb_stems(const std::string& s, bool e_after_vowel, std::vector<Candidate>& out) {
    const bool vowel_end = !s.empty() && (vowel(s.back()) || s.back() == 'y');
    if (cvc(s)) out.push_back({s + "e", kind::kVerb});
    out.push_back({s, kind::kVerb});
    if (doubled(s)) out.push_back({s.substr(0, s.size() - 1), kind::kVerb});
    out.push_back({s + "e", e_after_vowel || !vowel_end ? kind::kVerb : std::uint8_t{0}});
}

std::vector<Candidate> candidates(const std::string& v, bool whole_known) {
    constexpr std::uint8_t nv = kind::kNoun | kind::kVerb, aa = kind::kAdjective | kind::kAdverb;
    std::vector<Candidate> out;
    const auto n = v.size();
    auto cut = [&](std::size_t k) { return v.substr(0, n - k); };
    if (n >= 4) {
        if (n >= 5 && v.ends_with("ly")) {
            out.push_back({cut(2), kind::kAdjective});
            if (v[n - 3] == 'i') out.push_back({cut(3) + "y", kind::kAdjective});
        }
        if (v.ends_with("ies")) out.push_back({cut(3) + "y", nv});
        if (v.ends_with("ied")) out.push_back({cut(3) + "y", kind::kVerb});
        if (n >= 5 && v.ends_with("ing")) verb_stems(cut(3), false, out);
        if (v.ends_with("ed")) verb_stems(cut(2), true, out);
        for (const std::string end : {"est", "er"}) {
            if (!v.ends_with(end) || whole_known || (end == "est" && n < 5)) continue;
            const std::string stem = cut(end.size());
            out.push_back({stem, aa});
            if (doubled(stem)) out.push_back({stem.substr(0, stem.size() - 1), aa});
            if (!stem.empty() && stem.back() == 'i') {
                out.push_back({stem.substr(0, stem.size() - 1) + "y", aa});
            }
            if (end == "est") out.push_back({stem + "e", aa});
        }
        if (v.ends_with("es")) {
            out.push_back({cut(1), nv});
            out.push_back({cut(2), nv});
        }
    }
    if (n >= 3 && v.ends_with("s") && !v.ends_with("ss") && !v.ends_with("us")) {
        out.push_back({cut(1), nv});
    }
    return out;
}

// For lower-case forms outside the irregular table.
std::string lemma(const std::string& w, const KnownWords& known) {
    const auto self = known.find(w);
    const Candidate *leveled = nullptr, *fitting = nullptr, *first = nullptr;
    const auto all = candidates(w, self != known.end());
    for (const auto& c : all) {
        const auto it = known.find(c.lemma);
        if (it == known.end()) continue;
        if (!leveled && (it->second.leveled & c.fits)) leveled = &c;
        if (!fitting && (it->second.kinds & c.fits)) fitting = &c;
        if (!first) first = &c;
    }
    const bool self_leveled = self != known.end() && self->second.leveled != 0;
    const Candidate* chosen = leveled               ? leveled
                              : self_leveled        ? nullptr
                              : fitting             ? fitting
                              : self != known.end() ? nullptr
                                                    : first;
    return chosen ? chosen->lemma : w;
}

}  // namespace before_the_fix

// Forms a learner meets, alone or in a sentence, with the lemma their card gets and the level the
// word list's lookup gives it (a level from word frequency where the dictionary has none): common
// words that once got an ungraded dictionary word for a lemma, the irregular forms WordNet knows,
// forms whose lemma was already right; in sentences, where the words around decide (a determiner
// before an "-ing" or "-ed" form graded as a noun or an adjective, unless it is a pronoun before a
// verb; "be" before an "-ed" form graded as an adjective, unless it is a passive), comparatives
// known only without a level, a plural only WordNet's lists know and plurals of known words that
// WordNet also lists, and beside them near misses the rules still decide. The levels are the CEFR-J
// Wordlist's (The CEFR-J Wordlist Version 1.5, compiled by Yukio Tono, Tokyo University of Foreign
// Studies; see resources/cefrj/README.md).
TEST(LemmaChoice, CommonFormsGetTheirGradedLemma) {
    TempDir dir;
    const auto lex = fresh_lexicon(dir);
    ASSERT_FALSE(lex.words.empty());
    const struct {
        const char* text;  // the form, or a sentence with the form in brackets
        const char* lemma;
        const char* level;  // "" for none
    } cases[] = {
        {"dies", "die", "a2"},
        {"cookies", "cookie", "a1"},
        {"ashes", "ash", "b2"},
        {"crosses", "cross", "a2"},
        {"masses", "mass", "b2"},
        {"marches", "march", "b1"},
        {"bunches", "bunch", "b1"},
        {"attaches", "attach", "b1"},
        {"chillies", "chilli", "a2"},
        {"skied", "ski", "b1"},
        {"fled", "flee", "b2"},
        {"bred", "breed", "b1"},
        {"looser", "loose", "a2"},
        {"indices", "index", "b2"},
        {"wives", "wife", "a1"},
        {"thieves", "thief", "a2"},
        {"dying", "die", "a2"},
        {"tied", "tie", "b1"},
        {"boxes", "box", "a1"},
        {"cities", "city", "a1"},
        {"cried", "cry", "a2"},
        {"stopped", "stop", "a1"},
        {"hoping", "hope", "b1"},
        {"bigger", "big", "a1"},
        {"happiest", "happy", "a1"},
        {"morning", "morning", "a1"},
        {"gently", "gently", "b2"},
        {"news", "news", "a1"},
        {"data", "data", "b2"},
        // The words around decide.
        {"The [seed] shop", "seed", "a2"},
        {"at the [wedding]", "wedding", "a2"},
        {"The [building] had a ceiling", "building", "a1"},
        {"The building had a [ceiling]", "ceiling", "b2"},
        {"a [meeting] in the morning", "meeting", "a1"},
        {"a [painting]", "painting", "a1"},
        {"the [beginning] of the ending", "beginning", "a2"},
        {"the beginning of the [ending]", "ending", "a2"},
        {"an [interesting] film", "interesting", "a1"},
        {"she was [tired]", "tired", "a1"},
        {"I'm [tired]", "tired", "a1"},
        // Comparatives known only without a level; a plural of WordNet's before the rules' "oas".
        {"two years [older] than me", "old", "a1"},
        {"a [larger] room", "large", "a1"},
        {"the [greatest] city", "great", "a1"},
        {"she ran [faster]", "fast", "a1"},
        {"the [oases] of the desert", "oasis", "c2"},
        // The word less its "s" before WordNet's irregular forms of other words (sol, synapsis,
        // syrinx).
        {"the [soles] of my shoes", "sole", ""},
        {"across the [synapses]", "synapse", ""},
        {"two [syringes]", "syringe", ""},
        // Pronouns before a verb, and the determiners they are not.
        {"Is this [working]?", "work", "a1"},
        {"Those [living] near the river", "live", "a1"},
        {"Each [used] a different method", "use", "a1"},
        {"This [surprised] everyone", "surprise", "b1"},
        {"its [being] taught", "be", "a1"},
        {"a [being] from another planet", "being", "a2"},
        {"those [used] cars", "used", "a2"},
        {"this [building]", "building", "a1"},
        {"a [warning]", "warning", "b1"},
        // After "be", the passive of a verb as easy as its adjective, but a person's state.
        {"The plan was [developed] in a year", "develop", "a2"},
        {"I was [worried]", "worried", "a2"},
        {"they were [married]", "married", "a2"},
        {"I am [bored]", "bored", "a2"},
        // The rules' own steps.
        {"they are [building] a house", "build", "a1"},
        {"she is [living] here", "live", "a1"},
        {"Look at that. [Meeting] him", "meet", "a1"},
        {"I saw her [painting]", "paint", "a1"},
        {"Look at the... [building]", "build", "a1"},
        {"he was [asked]", "ask", "a1"},
        {"it is [expected] to open", "expect", "a2"},  // the verb graded easier: the passive
    };
    for (const auto& c : cases) {
        std::string text = c.text, word = c.text;
        if (const auto open = text.find('['); open != std::string::npos) {
            const auto close = text.find(']', open);
            word = text.substr(open + 1, close - open - 1);
            text.erase(close, 1);
            text.erase(open, 1);
        }
        const auto words = lexicon::cue_words(text);
        const auto lemmas = lexicon::lemmatize_cue(words, lex.words);
        const auto at =
            std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text == word; });
        ASSERT_NE(at, words.end()) << c.text;
        const auto& [lemma, pos] = lemmas[static_cast<std::size_t>(at - words.begin())];
        EXPECT_EQ(lemma, c.lemma) << c.text;
        // The part of speech the pipeline stores with the token, then the word list's lookup.
        std::optional<std::string> stored;
        if (auto e = lexicon::lexicon_lookup(lex, lemma, pos); e && !e->pos.empty()) {
            stored = e->pos;
        } else if (!pos.empty()) {
            stored = pos;
        }
        const auto found =
            lexicon::lookup_cefr_with_pos(dir.path() / "dictionary.db", {{lemma, stored}});
        ASSERT_TRUE(found) << found.error().text();
        const std::string level =
            found->items.empty() ? "" : ascii_lower(found->items[0].second.cefr);
        EXPECT_EQ(level, c.level) << c.text << " -> " << lemma << " (" << pos << ")";
    }
}

// The regular inflections of an English word by the spelling rules: "-s"/"-es" (boxes, cities,
// echoes and echos), "-ed" and "-ing" (hoped, hoping, stopped, tying, seeing, visited and, for a
// longer word whose stress is not known, visitted too), "-er" and "-est" (nicer, happiest,
// bigger). Forms that are not words at all cost nothing but a line of the comparison.
namespace regular {

bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool consonant_vowel_consonant(std::string_view w) {
    const auto n = w.size();
    if (n < 2 || vowel(w[n - 1]) || w[n - 1] == 'y' || !vowel(w[n - 2])) return false;
    return n == 2 || !vowel(w[n - 3]);
}

// Vowel groups (y counted), a final silent "e" after a consonant other than "l" left out.
int syllables(std::string_view w) {
    if (w.size() > 2 && w.back() == 'e' && !vowel(w[w.size() - 2]) && w[w.size() - 2] != 'y' &&
        w[w.size() - 2] != 'l') {
        w.remove_suffix(1);
    }
    int n = 0;
    bool in = false;
    for (char c : w) {
        const bool v = vowel(c) || c == 'y';
        if (v && !in) ++n;
        in = v;
    }
    return n;
}

bool consonant_y(std::string_view w) {
    return w.size() > 1 && w.back() == 'y' && !vowel(w[w.size() - 2]);
}

// The stems a vowel ending goes on: the last consonant doubled after one short syllable (stop:
// stopp), either way for a longer word (visit, prefer), as written otherwise.
std::vector<std::string> stems(const std::string& w) {
    if (!consonant_vowel_consonant(w) || w.back() == 'w' || w.back() == 'x') return {w};
    const std::string doubled = w + w.back();
    if (syllables(w) == 1) return {doubled};
    return {w, doubled};
}

std::vector<std::string> plural(const std::string& w) {
    for (const char* end : {"s", "x", "z", "ch", "sh"}) {
        if (w.ends_with(end)) return {w + "es"};
    }
    if (consonant_y(w)) return {w.substr(0, w.size() - 1) + "ies"};
    if (w.size() > 1 && w.back() == 'o' && !vowel(w[w.size() - 2])) return {w + "s", w + "es"};
    return {w + "s"};
}

std::vector<std::string> past(const std::string& w) {
    if (w.back() == 'e') return {w + "d"};
    if (consonant_y(w)) return {w.substr(0, w.size() - 1) + "ied"};
    std::vector<std::string> out;
    for (const auto& s : stems(w)) out.push_back(s + "ed");
    return out;
}

std::vector<std::string> ing(const std::string& w) {
    if (w.ends_with("ie")) return {w.substr(0, w.size() - 2) + "ying"};
    if (w.ends_with("ee") || w.ends_with("oe") || w.ends_with("ye")) return {w + "ing"};
    if (w.size() > 2 && w.back() == 'e') return {w.substr(0, w.size() - 1) + "ing"};
    std::vector<std::string> out;
    for (const auto& s : stems(w)) out.push_back(s + "ing");
    return out;
}

// Only for words short enough to compare by ending: one syllable, or two ending in "-y", "-le",
// "-ow" or "-er" (happy, simple, narrow, clever).
std::vector<std::string> compared(const std::string& w) {
    const int n = syllables(w);
    const bool short_word = n == 1 || (n == 2 && (w.ends_with("y") || w.ends_with("le") ||
                                                  w.ends_with("ow") || w.ends_with("er")));
    if (!short_word) return {};
    if (w.back() == 'e') return {w + "r", w + "st"};
    if (consonant_y(w)) {
        const auto stem = w.substr(0, w.size() - 1);
        return {stem + "ier", stem + "iest"};
    }
    std::vector<std::string> out;
    for (const auto& s : stems(w)) {
        out.push_back(s + "er");
        out.push_back(s + "est");
    }
    return out;
}

}  // namespace regular

// Every headword of letters only (80,000 words) gives its regular forms by its kinds of word:
// nouns and verbs their "-s", verbs their "-ed" and "-ing", adjectives and adverbs their "-er"
// and "-est". A form's right lemmas are the headwords it was made from, and the form itself when
// the dictionary grades it as a word of its own (the learner's list has "crowded", "evening" and
// "belongings" beside "crowd", "even" and "belonging"; a seed-only row such as the noun
// "arguing" does not count), and the lemmas WordNet's lists of irregular forms give it. The kinds'
// choice is worse on a form when the rules' first known candidate, or the choice by level alone
// as it stood before (before_the_fix), is right and it is not; that happens nowhere. Every form
// changed from the rules' first known candidate is listed.
TEST(LemmaChoice, OverTheRegularFormsOfEveryHeadwordNoLemmaGetsWorse) {
    TempDir dir;
    const auto lex = fresh_lexicon(dir);
    ASSERT_FALSE(lex.words.empty());
    const auto plain = words_of(lex);
    const lexicon::WordSet nothing;
    // A form of the irregular table is answered by it, by both rules alike; a verb whose "-ing"
    // the table holds (making, putting) is irregular, so its "-ed" is no form of it.
    auto irregular = [&](const std::string& form) {
        return lexicon::lemmatize_english(form, nothing).first != form;
    };
    std::map<std::string, std::set<std::string>> made_from;
    for (const auto& [word, known] : lex.words) {
        if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
        using namespace lexicon::word_kind;
        std::vector<std::string> forms;
        auto add = [&](std::vector<std::string> more) {
            forms.insert(forms.end(), more.begin(), more.end());
        };
        if (known.kinds & (kNoun | kVerb)) add(regular::plural(word));
        if (known.kinds & kVerb) {
            const auto ing = regular::ing(word);
            if (!std::any_of(ing.begin(), ing.end(), irregular)) {
                add(ing);
                add(regular::past(word));
            }
        }
        if (known.kinds & (kAdjective | kAdverb)) add(regular::compared(word));
        for (const auto& form : forms) {
            if (!irregular(form)) made_from[form].insert(word);
        }
    }
    // WordNet's lists say which headwords an irregular form is made from (wives: wife, not the
    // verb "wive" alone).
    for (auto& [form, heads] : made_from) {
        for (auto& lemma : lexicon::wordnet_lemmas(form)) heads.insert(std::move(lemma));
    }

    std::size_t changed = 0, better = 0, graded_self = 0;
    std::vector<std::string> worse;
    std::string listing;
    for (const auto& [form, heads] : made_from) {
        const auto before = lexicon::lemmatize_english(form, plain).first;
        const auto after = lexicon::lemmatize_english(form, lex.words).first;
        const auto old_choice = before_the_fix::lemma(form, lex.words);
        {
            const auto self = lex.words.find(form);
            const bool graded = self != lex.words.end() && self->second.leveled != 0;
            auto right = [&](const std::string& lemma) {
                return heads.contains(lemma) || (graded && lemma == form);
            };
            if (right(old_choice) && !right(after)) {
                worse.push_back(form + ": " + old_choice + " (before the fix) -> " + after);
            }
        }
        if (before == after) continue;
        ++changed;
        const auto self = lex.words.find(form);
        const bool graded = self != lex.words.end() && self->second.leveled != 0;
        auto right = [&](const std::string& lemma) {
            return heads.contains(lemma) || (graded && lemma == form);
        };
        const char* verdict = "neither";
        if (right(before) && !right(after)) {
            worse.push_back(form + ": " + before + " -> " + after);
            verdict = "WORSE";
        } else if (right(after) && !right(before)) {
            ++better;
            verdict = "better";
        } else if (right(after)) {
            verdict = "both";
        }
        if (graded && after == form && !heads.contains(after)) ++graded_self;
        listing += "  " + form + ": " + before + " -> " + after + " (" + verdict + ")\n";
    }
    std::cout << "regular forms compared: " << made_from.size() << ", changed: " << changed
              << ", better: " << better << ", worse: " << worse.size()
              << " (kept whole as a graded word of its own: " << graded_self << ")\n"
              << listing;
    EXPECT_GT(made_from.size(), 80'000u);
    EXPECT_GT(better, 100u);
    EXPECT_EQ(worse, std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumora::testing
