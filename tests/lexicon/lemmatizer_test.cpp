// The English lemmatiser's rules and the two silent-e corrections, as tables of cases over a
// small known-word set.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/lemmatizer.hpp"

namespace vellumora::lexicon {
namespace {

const WordSet kKnown{"hope",  "hop",    "visit", "believe", "use",  "stop",  "study",
                     "cat",   "happy",  "big",   "nice",    "tall", "horse", "box",
                     "quick", "honest", "walk",  "sing",    "give"};

struct Case {
    const char* word;
    const char* lemma;
    const char* pos;
};

TEST(Lemmatizer, ReducesByTheRulesInOrder) {
    const Case cases[] = {
        {"", "", ""},
        {"Went", "go", ""},       // irregular; the form's own ending gives no pos
        {"Being", "be", "verb"},  // irregular, pos guessed from the form
        {"us", "we", ""},
        {"better", "good", ""},
        {"Running", "run", "verb"},
        {"hoping", "hope", "verb"},  // c-v-c stem takes its "e"
        {"hopping", "hop", "verb"},  // doubled consonant
        {"visiting", "visit", "verb"},
        {"believing", "believe", "verb"},
        {"used", "use", "verb"},
        {"stopped", "stop", "verb"},
        {"studies", "study", ""},
        {"studied", "study", "verb"},
        {"quickly", "quick", "adverb"},
        {"happily", "happy", "adverb"},
        {"biggest", "big", "adjective"},
        {"happiest", "happy", "adjective"},
        {"nicest", "nice", "adjective"},
        {"honest", "honest", ""},  // a known word is not cut by "est"
        {"taller", "tall", "adjective"},
        {"bigger", "big", "adjective"},
        {"nicer", "nicer", ""},  // no "+e" candidate for "er" (but for a graded stem: looser)
        {"horses", "horse", ""},
        {"boxes", "box", ""},
        {"cats", "cat", ""},
        {"glass", "glass", ""},          // "ss" is not a plural
        {"bus", "bus", ""},              // nor "us"
        {"jogging", "jogging", "verb"},  // nothing known: whole, pos by suffix
        {"kindness", "kindness", "noun"},
        {"ox", "ox", ""},
        {"caf\xC3\xA9ing", "caf\xC3\xA9ing",
         "verb"},  // a non-ASCII byte before "ing" never doubles
    };
    // Known words without kinds or levels choose as the rules alone do.
    KnownWords plain;
    for (const auto& w : kKnown) plain[w] = {word_kind::kAny, 0};
    for (const auto& c : cases) {
        const auto [lemma, pos] = lemmatize_english(c.word, kKnown);
        EXPECT_EQ(lemma, c.lemma) << c.word;
        EXPECT_EQ(pos, c.pos) << c.word;
        EXPECT_EQ(lemmatize_english(c.word, plain), std::pair(lemma, pos)) << c.word;
    }
}

// With a dictionary's kinds and levels (a seed's rare headwords beside graded ones), a candidate
// whose kind fits the ending wins, a graded word itself beats a seed-only stem, and the first
// known candidate is kept only when nothing else is known.
TEST(Lemmatizer, TheDictionarysKindsChooseAmongKnownCandidates) {
    using namespace word_kind;
    const KnownWords known{
        {"gent", {kNoun, 0}},
        {"gentle", {kAdjective, kAdjective}},
        {"gently", {kAdverb, kAdverb}},
        {"ful", {kNoun, 0}},
        {"full", {kAdjective, kAdjective}},
        {"fully", {kAdverb, kAdverb}},
        {"dy", {kNoun, 0}},
        {"dye", {kNoun | kVerb, kNoun}},
        {"dying", {kNoun | kAdjective, 0}},
        {"hi", {kNoun | kOther, kOther}},
        {"his", {kOther, kOther}},
        {"morn", {kNoun, 0}},
        {"morning", {kNoun, kNoun}},
        {"ne", {kNoun, 0}},
        {"nee", {kAdjective, 0}},
        {"need", {kVerb | kNoun, kVerb | kNoun}},
        {"quick", {kAdjective, kAdjective}},
        {"meet", {kVerb, kVerb}},
        {"meeting", {kNoun, kNoun}},
        {"shimmer", {kVerb | kNoun, 0}},
        {"cat", {kNoun, kNoun}},
        {"early", {kAdjective | kAdverb, kAdjective}},
        {"ear", {kNoun, kNoun}},
        {"news", {kNoun, kNoun}},
        {"new", {kAdjective, kAdjective}},
        {"suit", {kNoun | kVerb, kNoun | kVerb}},
        {"suite", {kNoun, 0}},
        {"fe", {kNoun, kNoun}},
        {"fee", {kNoun, 0}},
        {"box", {kNoun | kVerb, kNoun}},
        {"argue", {kVerb, kVerb}},
        {"arguing", {kNoun, 0}},
        {"bat", {kNoun | kVerb, kNoun | kVerb}},
        {"bate", {kVerb, 0}},
        {"cut", {kAdjective | kVerb, kVerb}},
        {"cute", {kAdjective, kAdjective}},
        {"put", {kVerb, kVerb}},
        {"putt", {kVerb | kNoun, 0}},
        {"dy", {kNoun, 0}},
        {"die", {kNoun | kVerb, kVerb}},
        {"cooky", {kNoun, 0}},
        {"cookie", {kNoun, kNoun}},
        {"marche", {kNoun, 0}},
        {"march", {kNoun | kVerb, kNoun | kVerb}},
        {"sky", {kNoun | kVerb, kNoun}},
        {"ski", {kNoun | kVerb, kNoun | kVerb}},
        {"fl", {kNoun, 0}},
        {"flee", {kVerb, kVerb}},
        {"wive", {kVerb, 0}},
        {"wife", {kNoun, kNoun}},
        {"loos", {kNoun, 0}},
        {"loose", {kAdjective | kVerb, kAdjective}},
        {"media", {kNoun, kNoun}},
        {"medium", {kNoun | kAdjective, kNoun}},
        {"chilly", {kAdjective | kNoun, 0}},
        {"chilli", {kNoun, kNoun}},
        {"tie", {kNoun | kVerb, kNoun | kVerb}},
        {"ti", {kNoun, 0}},
        {"axe", {kNoun, kNoun}},
        {"ax", {kNoun, kNoun}},
        {"older", {kAdjective, 0}},
        {"old", {kAdjective, kAdjective}},
        {"larger", {kAdjective, 0}},
        {"large", {kAdjective, kAdjective}},
        {"liver", {kNoun | kAdjective, 0}},
        {"live", {kAdjective | kVerb, kAdjective | kVerb}},
        {"commoner", {kNoun, 0}},
        {"common", {kAdjective, kAdjective}},
        {"sweeter", {kVerb | kAdjective, 0}},
        {"sweet", {kAdjective, kAdjective}},
        {"faster", {kAdverb, 0}},
        {"fast", {kAdjective | kAdverb, kAdjective | kAdverb}},
        {"oas", {kNoun, 0}},
        {"oasis", {kNoun, 0}},
        {"sol", {kNoun, 0}},
        {"sole", {kNoun | kAdjective | kVerb, 0}},
        {"synapse", {kNoun, 0}},
        {"synapsis", {kNoun, 0}},
        {"con", {kNoun | kVerb, 0}},
        {"conn", {kVerb, 0}},
    };
    const Case cases[] = {
        {"gently", "gently", "adverb"},  // not the noun "gent"
        {"fully", "fully", "adverb"},
        {"dying", "die", "verb"},        // WordNet's irregular form: not "dy", nor "dye" (dyeing)
        {"dyed", "dye", "verb"},         // the verb before the first known "dy"
        {"his", "his", ""},              // the graded word before the seed's noun "hi"
        {"Morning", "morning", "verb"},  // the suffix table's pos for a word kept whole
        {"need", "need", "verb"},
        {"early", "early", "adverb"},  // not "ear"
        {"news", "news", ""},
        {"quickly", "quick", "adverb"},
        {"meeting", "meet", "verb"},        // a graded verb still beats the graded word itself
        {"shimmering", "shimmer", "verb"},  // a seed verb when the word is unknown
        {"cats", "cat", ""},
        {"gents", "gent", ""},
        {"suites", "suite", ""},       // "es" follows s, x, z, ch, sh or o: not the graded "suit"
        {"fees", "fee", ""},           // nor "fe"
        {"boxes", "box", ""},          // as it does here
        {"arguing", "argue", "verb"},  // the "e" of "-ue" goes before "-ing"
        {"bating", "bate", "verb"},    // "bat" doubles its "t" (batting)
        {"cutest", "cute", "adjective"},
        {"putted", "put", "verb"},  // the graded "put" before the ungraded "putt"
        // A graded candidate before an ungraded one, whatever their order.
        {"dies", "die", ""},
        {"cookies", "cookie", ""},
        {"marches", "march", ""},
        {"skied", "ski", "verb"},  // "sky" has no level as a verb
        // Among graded ones the ending decides: "-xes" drops "-es", "-ies"/"-ied" give "-ie".
        {"axes", "ax", ""},
        {"ties", "tie", ""},
        {"tied", "tie", "verb"},
        // WordNet's irregular forms, after the rules' candidates and never for a graded word.
        {"fled", "flee", "verb"},
        {"wives", "wife", "noun"},
        {"chillies", "chilli", "noun"},
        {"media", "media", ""},
        {"looser", "loose", "adjective"},  // the stem + "e" of "-er"
        // A comparative known without a level takes a graded adjective, and only that.
        {"older", "old", "adjective"},
        {"larger", "large", "adjective"},
        {"faster", "fast", "adjective"},
        {"commoner", "commoner", ""},  // known only as a noun
        {"sweeter", "sweeter", ""},    // known as a verb
        {"liver", "liver", ""},        // WordNet's lists hold it to be no comparative
        // Where nothing is graded, the word less its "s" before WordNet's lemma (not "sol",
        // "synapsis"), and WordNet's lemma before the other spelling rules' "oas" and "conn".
        {"soles", "sole", ""},
        {"synapses", "synapse", ""},
        {"oases", "oasis", "noun"},
        {"conned", "con", "verb"},
    };
    for (const auto& c : cases) {
        const auto [lemma, pos] = lemmatize_english(c.word, known);
        EXPECT_EQ(lemma, c.lemma) << c.word;
        EXPECT_EQ(pos, c.pos) << c.word;
    }
    // Nothing but a stem of the wrong kind is known: the rules' own choice stands.
    EXPECT_EQ(lemmatize_english("gently", KnownWords{{"gent", {kNoun, 0}}}).first, "gent");
    EXPECT_EQ(word_kind_of("modal verb"), kVerb);
    EXPECT_EQ(word_kind_of(""), kAny);
    EXPECT_EQ(word_kind_of("exclamation"), kOther);
}

// The words around decide only right after a determiner (an "-ing" or "-ed" form graded as a
// noun or adjective) or a form of "be" (an "-ed" form graded as an adjective).
TEST(Lemmatizer, TheWordsAroundKeepAGradedNounOrAdjective) {
    using namespace word_kind;
    const KnownWords known{
        {"build", {kVerb, kVerb}},
        {"building", {kNoun, kNoun}},
        {"block", {kNoun | kVerb, kNoun | kVerb}},
        {"see", {kVerb, kVerb}},
        {"seed", {kNoun | kVerb, kNoun}},
        {"meet", {kVerb, kVerb}},
        {"meeting", {kNoun, kNoun}},
        {"interest", {kNoun, kNoun}},
        {"interesting", {kAdjective, kAdjective}},
        {"tire", {kVerb, kVerb, {0, 3}}},
        {"tired", {kAdjective, kAdjective, {0, 0, 1}}},
        {"marry", {kVerb, kVerb, {0, 2}}},
        {"married", {kAdjective, kAdjective, {0, 0, 2}}},
        {"develop", {kVerb, kVerb, {0, 2}}},
        {"developed", {kAdjective, kAdjective, {0, 0, 2}}},
        {"expect", {kVerb, kVerb, {0, 2}}},
        {"expected", {kAdjective, kAdjective, {0, 0, 4}}},
        {"live", {kVerb, kVerb}},
        {"living", {kAdjective | kNoun, kAdjective | kNoun}},
        {"work", {kNoun | kVerb, kNoun | kVerb}},
        {"working", {kAdjective, kAdjective}},
        {"use", {kNoun | kVerb, kNoun | kVerb}},
        {"used", {kAdjective, kAdjective}},
        {"car", {kNoun, kNoun}},
        {"proper", {kAdjective, kAdjective}},
        {"a", {kNoun | kOther, kOther}},  // the seed's noun (the letter) beside the determiner
        {"near", {kAdjective | kAdverb | kOther, kAdjective | kAdverb | kOther}},
        {"being", {kNoun, kNoun}},
        {"paint", {kVerb | kNoun, kVerb}},
        {"painting", {kNoun, kNoun}},
        {"ask", {kVerb, kVerb}},
        {"asked", {kAdjective, 0}},
    };
    const struct {
        // The words of a cue, the one read in brackets; "." stands for punctuation between.
        const char* text;
        const char* lemma;
        const char* pos;
    } cases[] = {
        {"The [building]", "building", "noun"},  // before the irregular forms
        {"the [seed]", "seed", "noun"},
        {"a [meeting]", "meeting", "noun"},
        {"an [interesting]", "interesting", "adjective"},
        {"Their [living]", "living", "noun"},  // a noun when graded as one
        {"this [building]", "building", "noun"},
        {"Those [used] cars", "used", "adjective"},
        {"these [building] blocks", "building", "noun"},
        {"its [being]", "be", "verb"},  // the gerund of "be" after a possessive
        {"a [being]", "being", "noun"},
        {"she was [tired]", "tired", "adjective"},
        {"wasn't [tired]", "tired", "adjective"},
        {"I\xE2\x80\x99m [tired]", "tired", "adjective"},
        {"you're [tired]", "tired", "adjective"},
        {"They were [married]", "married", "adjective"},  // as easy as the verb: a person's state
        {"I've been [married]", "married", "adjective"},
        {"we're [married]", "married", "adjective"},
        {"It was [developed]", "develop", "verb"},  // as easy, and no person: the passive
        {"were [married]", "marry", "verb"},
        {"they . were [married]", "marry", "verb"},  // punctuation hides the subject
        {"is [expected]", "expect", "verb"},  // the verb easier: a passive, whoever the subject
        {"I am [expected]", "expect", "verb"},
        // Everywhere else the rules decide.
        {"[building]", "build", "verb"},
        {"are [building]", "build", "verb"},
        {"is [living]", "live", "verb"},  // "be" keeps only an "-ed" form
        {"that [meeting]", "meet", "verb"},
        {"her [painting]", "paint", "verb"},
        {"[seed]", "see", "verb"},
        {"the [asked]", "ask", "verb"},  // known, but without a level
        {"the [tire]", "tire", ""},      // not an "-ing" or "-ed" form
        // A pronoun before a verb.
        {"Is this [working]", "work", "verb"},
        {"Is this [working] properly", "work", "verb"},  // an adverb of a graded adjective
        {"this [working] . now", "work", "verb"},
        {"Those [living] near", "live", "verb"},
        {"those [living]", "live", "verb"},
        {"Each [used] a", "use", "verb"},
        {"some [used] the", "use", "verb"},
        {"these [building]", "build", "verb"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        for (std::string_view rest = c.text; !rest.empty();) {
            const auto end = std::min(rest.find(' '), rest.size());
            words.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        const auto at = static_cast<std::size_t>(
            std::find_if(words.begin(), words.end(), [](const auto& w) { return w[0] == '['; }) -
            words.begin());
        ASSERT_LT(at, words.size()) << c.text;
        const std::string word = words[at].substr(1, words[at].size() - 2);
        auto word_at = [&](std::size_t i) -> std::string_view {
            return i < words.size() && words[i] != "." ? std::string_view(words[i]) : "";
        };
        WordsAround around;
        around.before = word_at(at - 1);  // past the start: a huge index, no word
        if (!around.before.empty()) around.before_that = word_at(at - 2);
        around.after = word_at(at + 1);
        const auto [lemma, pos] = lemmatize_english_after(around, word, known);
        EXPECT_EQ(lemma, c.lemma) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
    }
}

TEST(Lemmatizer, RestoresAndRevertsTheSilentE) {
    EXPECT_EQ(restore_silent_e("Datum", "  data ", &kKnown), "data");
    EXPECT_EQ(restore_silent_e("hop", "hoping", &kKnown), "hope");
    EXPECT_EQ(restore_silent_e("hop", "hopping", &kKnown), "hop");
    EXPECT_EQ(restore_silent_e("seat", "seating", &kKnown), "seat");  // not c-v-c
    EXPECT_EQ(restore_silent_e("hop", "hoping", nullptr), "hop");
    EXPECT_EQ(restore_silent_e(" Hop ", "x y", &kKnown), " Hop ");  // unchanged, untrimmed

    EXPECT_EQ(revert_silent_e("walke", "walking", kKnown), "walk");
    EXPECT_EQ(revert_silent_e("singe", "singing", kKnown), "sing");
    EXPECT_EQ(revert_silent_e("hope", "hoping", kKnown), std::nullopt);  // hope is known
    EXPECT_EQ(revert_silent_e("walke", "walking", WordSet{}), std::nullopt);
    const WordSet both{"walk", "walke"};
    EXPECT_EQ(revert_silent_e("walke", "walking", both), std::nullopt);
}

}  // namespace
}  // namespace vellumora::lexicon
