// The Lexicon read from a fixture "dictionary.db", and the level operations over it.

#include <gtest/gtest.h>

#include "lexicon/dictionary.hpp"
#include "lexicon/fixture.hpp"

namespace vellumora::lexicon {
namespace {

using testing::TempDir;

// Builds small dictionary.db files with write_dictionary and checks what load_lexicon and
// Dictionary make of them, then checks the level and headword functions on literal values. A test
// that needs a file takes its own TempDir, so no test sees another's rows. The table-driven parts
// pin boundary values and fallbacks, which a change to the rules must keep or alter on purpose.
TEST(Lexicon, LoadsWordsEntriesAndPhrases) {
    TempDir dir;
    const auto path = dir.path() / "dictionary.db";
    // The two "run" rows can stand together because the table is unique on word and pos as a pair;
    // a second noun row would fail the insert.
    testing::write_dictionary(path, {{"  Hello ", "a1", "exclamation"},
                                     {"bare", "", "adjective"},
                                     {"look up\xE2\x80\xA6", "b1", "phrasal verb"},
                                     {"etc.", "a2", std::nullopt},
                                     {"as \xE2\x80\xA6 as", "a2", "phrase"},
                                     {"\xE2\x80\xA6 ok", "a1", std::nullopt},
                                     {"run", "b1", "noun"},
                                     {"run", "a2", "verb"}});
    auto lex = load_lexicon(path);
    ASSERT_TRUE(lex) << lex.error().text();
    EXPECT_TRUE(lex->words.contains("hello"));
    EXPECT_TRUE(lex->words.contains("bare"));
    EXPECT_FALSE(lex->entries.contains("bare"));  // known, but without a level
    EXPECT_TRUE(lex->words.contains("etc."));
    ASSERT_EQ(lex->phrases.size(), 2u);  // "… ok" keeps one token and is dropped
    EXPECT_EQ(lex->phrases[0].text, "look up\xE2\x80\xA6");
    // The ellipsis marks a slot and is not a token itself, while a repeated word is kept: "as …
    // as" gives two tokens.
    EXPECT_EQ(lex->phrases[0].tokens, (std::vector<std::string>{"look", "up"}));
    EXPECT_EQ(lex->phrases[1].tokens, (std::vector<std::string>{"as", "as"}));
    // Comparing vectors checks the order too: the noun at b1 stays ahead of the easier verb at a2.
    EXPECT_EQ(lex->entries.at("run"), (std::vector<DictEntry>{{"noun", "b1"}, {"verb", "a2"}}));

    EXPECT_EQ(load_lexicon(dir.path() / "none.db").error().text(),
              "dictionary.db not found at " + (dir.path() / "none.db").string());
}

// A data folder's dictionary loads its table at the first use and keeps it; a failed load is not
// kept, so a file that appears later is found.
TEST(Lexicon, TheDictionaryKeepsItsFirstLoadButNotAFailure) {
    TempDir dir;
    const auto path = dir.path() / "dictionary.db";
    Dictionary dictionary(dir.path());
    EXPECT_EQ(dictionary.lexicon().error().text(), "dictionary.db not found at " + path.string());
    testing::write_dictionary(path, {{"walk", "a1", "verb"}});
    auto first = dictionary.lexicon();
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE((*first)->words.contains("walk"));
    // This adds a row to the existing table, so the file now holds both words while the kept
    // lexicon knows only "walk".
    testing::write_dictionary(path, {{"swim", "a1", "verb"}});
    auto again = dictionary.lexicon();
    ASSERT_TRUE(again);
    // Compares pointers, so an equal lexicon loaded afresh would fail here.
    EXPECT_EQ(again->get(), first->get());
    EXPECT_FALSE((*again)->words.contains("swim"));
}

TEST(Lexicon, LevelOperations) {
    EXPECT_EQ(level_rank("B2"), 4);
    EXPECT_EQ(level_rank(""), 0);
    // The top level is its own successor, and text that is no level comes back unchanged.
    EXPECT_EQ(next_level("C2"), "c2");
    EXPECT_EQ(next_level("b1"), "b2");
    EXPECT_EQ(next_level("x"), "x");
    // The hardest level is b2, so the answer is c1; blank and unknown levels are ignored, and
    // nothing is left to raise when there are no others.
    EXPECT_EQ(level_above_hardest({"a1", "", "b2"}), "c1");
    EXPECT_EQ(level_above_hardest({"", "zz"}), std::nullopt);
    // Both 3.5 and 4.5 belong to c1. Just below 3.5 is c2, and 4.51 and 2.49 fall outside the
    // graded range.
    EXPECT_EQ(level_from_zipf(3.5), "c1");
    EXPECT_EQ(level_from_zipf(3.4999), "c2");
    EXPECT_EQ(level_from_zipf(4.5), "c1");
    EXPECT_EQ(level_from_zipf(4.51), std::nullopt);
    EXPECT_EQ(level_from_zipf(2.49), std::nullopt);
    EXPECT_FLOAT_EQ(pos_weight("Adverb"), 0.85f);
    EXPECT_FLOAT_EQ(pos_weight("modal verb"), 0.0f);
    EXPECT_FLOAT_EQ(cefr_weight("A1"), 0.0f);
    EXPECT_FLOAT_EQ(level_score("b2", "noun"), 0.7f);

    const std::vector<DictEntry> e{{"noun", "a2"}, {"modal verb", "b1"}};
    // Asking for "verb" also matches "modal verb"; with no match the first entry is taken.
    EXPECT_EQ(choose_dictionary_entry(e, "verb"), (DictEntry{"modal verb", "b1"}));
    EXPECT_EQ(choose_dictionary_entry(e, "adverb"), (DictEntry{"noun", "a2"}));
    EXPECT_EQ(choose_dictionary_entry({{"noun", "a2"}}, "verb"), (DictEntry{"noun", "a2"}));
    EXPECT_EQ(choose_dictionary_entry({}, "verb"), std::nullopt);

    Lexicon lex;
    lex.entries["x"] = {{"noun", "a2"}, {"pronoun", "a1"}};
    // The two functions differ here: the lookup answers with the noun although a pronoun entry
    // exists, so one cannot replace the other.
    EXPECT_EQ(lexicon_lookup(lex, "x", "pronoun"), (DictEntry{"noun", "a2"}));
    EXPECT_EQ(choose_dictionary_entry(lex.entries["x"], "pronoun"), (DictEntry{"pronoun", "a1"}));
}

TEST(Lexicon, SlotFreeHeadwords) {
    // A form is given only if a slot was removed and more than one word remains: "sth else" would
    // leave just "else", and "take part" has no slot.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"give sb a hand", "give a hand"},
        {"look after sb/sth.", "look after"},
        {"take sb/sth away", "take away"},
        {"pick sb up\xE2\x80\xA6", "pick up"},
        {"Put Sth Off", "put off"},
        {"up to sb\xE2\x80\xA6", "up to"},
        {"sth else", std::nullopt},
        {"take part", std::nullopt},
        {"sb's fault", std::nullopt},
    };
    for (const auto& [head, form] : cases) EXPECT_EQ(slot_free_headword(head), form) << head;
}

}  // namespace
}  // namespace vellumora::lexicon
