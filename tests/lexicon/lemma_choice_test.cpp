// The lemmatiser with the dictionary a fresh install has (the built seed set up with the carried
// lists) over a few pages of ordinary English: every word whose lemma the dictionary's kinds of
// word change against the rules' first known candidate, with the lemma it should have.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/lemmatizer.hpp"
#include "lexicon/ordinary_english.hpp"
#include "lexicon/pipeline.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {
namespace {

// Each changed word: the lemma a learner's dictionary lists it under, "=" for the word itself.
const std::map<std::string, std::string> kRight = {
    {"afterwards", "="}, {"belongings", "="}, {"bring", "="},      {"changed", "change"},
    {"clothes", "="},    {"crowded", "="},    {"downstairs", "="}, {"dying", "die"},
    {"early", "="},      {"especially", "="}, {"evening", "="},    {"friendly", "="},
    {"gently", "="},     {"his", "="},        {"lovely", "="},     {"morning", "="},
    {"need", "="},       {"news", "="},       {"pyjamas", "="},    {"sometimes", "="},
    {"tied", "tie"},     {"towards", "="},    {"yours", "="},
};
// Changed words whose new lemma is still not the right one (clothe -> cloth; dy -> dying: the
// rules have no "-ying" -> "-ie" candidate).
const std::set<std::string> kStillWrong = {"clothes", "dying"};

TEST(LemmaChoice, OnOrdinaryEnglishNoLemmaGetsWorse) {
    TempDir dir;
    auto copied = lexicon::install_seed_dictionary(
        dir.path(), build_tree() / "resources" / "lexicon" / "dictionary.db");
    ASSERT_TRUE(copied && *copied);
    ::testing::internal::CaptureStderr();
    lexicon::setup_dictionary(dir.path(), lexicon::builtin_dictionary_lists());
    (void)::testing::internal::GetCapturedStderr();
    auto lex = lexicon::load_lexicon(dir.path() / "dictionary.db");
    ASSERT_TRUE(lex) << lex.error().text();
    lexicon::WordSet plain;
    for (const auto& [w, _] : lex->words) plain.insert(w);

    std::size_t running = 0;
    std::map<std::string, std::pair<std::string, std::string>> changed;  // (before, after)
    std::string_view text = kOrdinaryEnglish;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        for (const auto& word : lexicon::split_cue_words(line)) {
            ++running;
            auto before = lexicon::lemmatize_english(word, plain).first;
            auto after = lexicon::lemmatize_english(word, lex->words).first;
            if (before != after) changed[to_lower_unicode(word)] = {before, after};
        }
    }
    EXPECT_GT(running, 3000u);
    // What the learner's word list showed with the seed's rare headwords.
    for (const auto& [word, was, now] : {std::tuple{"gently", "gent", "gently"},
                                         {"fully", "ful", "fully"},
                                         {"dying", "dy", "dying"},
                                         {"his", "hi", "his"},
                                         {"morning", "morn", "morning"},
                                         {"need", "ne", "need"}}) {
        EXPECT_EQ(lexicon::lemmatize_english(word, plain).first, was) << word;
        EXPECT_EQ(lexicon::lemmatize_english(word, lex->words).first, now) << word;
    }
    std::vector<std::string> unjudged, worse, wrong;
    for (const auto& [word, lemmas] : changed) {
        const auto& [before, after] = lemmas;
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
    EXPECT_EQ(changed.size(), kRight.size());  // the table lists exactly the changed words
    EXPECT_EQ(unjudged, std::vector<std::string>{});
    EXPECT_EQ(worse, std::vector<std::string>{});
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumora::testing
