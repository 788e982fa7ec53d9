/*
 * Checks by table whether a sentence counts as using a card's target word, then tests the
 * stemming, word splitting and folding functions directly. English matching is loose: inflected
 * forms and shared beginnings pass, at the price of some false matches. A surface form, when
 * given, is another way to match and matters most where the dictionary form does not occur in the
 * sentence.
 */
#include "card_content/target_use.hpp"

#include <gtest/gtest.h>

namespace vellumora::card_content {
namespace {

TEST(TargetUse, SentencesByLanguage) {
    struct Case {
        std::string_view lang;
        std::string_view target;
        std::optional<std::string> surface;
        std::string_view sentence;
        bool uses;
    };
    // "studies" stems to "stud", which begins "study", so that row passes. In Spanish "mar"
    // matches the start of "marina" but not the inside of "amar". Targets made only of digits or
    // blanks pass with any sentence, while "?!" does not.
    const Case cases[] = {
        {"en", "give up", std::nullopt, "She gave up smoking", true},
        {"en", "to be", std::nullopt, "It will be fine", false},
        {"en", "to be", std::nullopt, "I want to be here", true},
        {"en", "study", std::nullopt, "She studied hard", true},
        {"en", "studies", std::nullopt, "I study at night", true},
        // Sentence stop words are not filtered: "a" begins "apple".
        {"en", "apple", std::nullopt, "I ate a pear", true},
        {"en", "swim", std::nullopt, "We went swimming.", true},
        {"en", "child", std::nullopt, "The children's toys", true},
        {"en", "delve", std::nullopt, "He dug into it.", false},
        {"en", "delve", std::string("Delved"), "He dug into it.", false},
        {"en", "1999", std::nullopt, "Anything at all", true},
        {"xx", "give up", std::nullopt, "She gave up smoking", true},
        {"es", "correr", std::nullopt, "Ella corrió ayer", true},
        {"es", "mar", std::nullopt, "La marina", true},
        {"es", "mar", std::nullopt, "amar", false},
        {"es", "Ñandú", std::nullopt, "un ñandú corre", true},
        {"ja", "食べる", std::nullopt, "私は寿司を食べた", false},
        {"ja", "食べる", std::string("食べた"), "私は寿司を食べた", true},
        {"es", "123", std::nullopt, "hola", true},
        {"zh", "  ", std::nullopt, "你好", true},
        {"zh", "?!", std::nullopt, "你好", false},
    };
    for (const auto& c : cases) {
        // The sentence goes before the target here, though the table lists it last. Both are
        // string views, so swapping them would still compile.
        EXPECT_EQ(sentence_uses_target(c.lang, c.sentence, c.target, c.surface), c.uses)
            << c.lang << " " << c.target << " / " << c.sentence;
    }
}

TEST(TargetUse, CrudeStems) {
    // Endings are cut by rule, so a stem need not be a word: "buses" gives "buse". "swimming" also
    // loses its doubled m, and "children" and "me" are irregular forms.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"studies", "stud"},   {"studying", "study"},
        {"happily", "happi"},  {"walked", "walk"},
        {"wishes", "wish"},    {"buses", "buse"},
        {"cats", "cats"},      {"gas", "gas"},
        {"children", "child"}, {"flying", "fly"},
        {"swimming", "swim"},  {"must", "must"},
        {"me", "i"},           {"", ""},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(crude_stem(word), stem) << word;
}

TEST(TargetUse, WordSplitters) {
    using List = std::vector<std::string>;
    // An apostrophe inside a word stays but a leading one goes, and hyphens split. letter_runs
    // splits at apostrophes too.
    EXPECT_EQ(english_words("'Tis the DOG's well-being, 3 café"),
              (List{"tis", "the", "dog's", "well", "being", "café"}));
    EXPECT_EQ(letter_runs("l'été 2024: très-bien"), (List{"l", "été", "très", "bien"}));
    // Composed and decomposed forms fold alike.
    EXPECT_EQ(fold_for_match("E\u0301TE\u0301"), "\u00e9t\u00e9");
}

}  // namespace
}  // namespace vellumora::card_content
