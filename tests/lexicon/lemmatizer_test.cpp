// The English lemmatiser's rules and the two silent-e corrections, as tables of cases over a
// small known-word set.

#include <gtest/gtest.h>

#include "lexicon/lemmatizer.hpp"

namespace vellumora::lexicon {
namespace {

const WordSet kKnown{"hope",  "hop",  "visit", "believe", "use",    "stop", "study", "cat",
                     "happy", "big",  "nice",  "tall",    "horse",  "box",  "quick", "honest",
                     "walk",  "sing", "give"};

struct Case {
    const char* word;
    const char* lemma;
    const char* pos;
};

TEST(Lemmatizer, ReducesByTheRulesInOrder) {
    const Case cases[] = {
        {"", "", ""},
        {"Went", "go", ""},            // irregular; the form's own ending gives no pos
        {"Being", "be", "verb"},       // irregular, pos guessed from the form
        {"us", "we", ""},
        {"better", "good", ""},
        {"Running", "run", "verb"},
        {"hoping", "hope", "verb"},    // c-v-c stem takes its "e"
        {"hopping", "hop", "verb"},    // doubled consonant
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
        {"honest", "honest", ""},      // a known word is not cut by "est"
        {"taller", "tall", "adjective"},
        {"bigger", "big", "adjective"},
        {"nicer", "nicer", ""},        // no "+e" candidate for "er"
        {"horses", "horse", ""},
        {"boxes", "box", ""},
        {"cats", "cat", ""},
        {"glass", "glass", ""},        // "ss" is not a plural
        {"bus", "bus", ""},            // nor "us"
        {"jogging", "jogging", "verb"},  // nothing known: whole, pos by suffix
        {"kindness", "kindness", "noun"},
        {"ox", "ox", ""},
        {"caf\xC3\xA9ing", "caf\xC3\xA9ing", "verb"},  // a non-ASCII byte before "ing" never doubles
    };
    for (const auto& c : cases) {
        const auto [lemma, pos] = lemmatize_english(c.word, kKnown);
        EXPECT_EQ(lemma, c.lemma) << c.word;
        EXPECT_EQ(pos, c.pos) << c.word;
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
