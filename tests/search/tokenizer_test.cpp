// The tokenizer definitions of the two embedding models' kinds, on definitions written in the
// published files' format: WordPiece with the BERT normaliser and pre-tokeniser, Unigram with a
// precompiled character map and Metaspace, the templates, truncation, padding and added tokens.

#include "search/tokenizer.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/embedding_files.hpp"

namespace vellumora::search {
namespace {

using testing::unigram_tokenizer_json;
using testing::wordpiece_tokenizer_json;

Tokenizer load(const std::string& json) {
    auto t = Tokenizer::from_json(json);
    EXPECT_TRUE(t) << t.error().text();
    return std::move(*t);
}

// vocab ids start at 5 after the five specials.
const std::vector<std::string> kWords = {"hello",  ",", "world", "!", "un",  "##aff",
                                         "##able", "a", "b",     "c", "cafe"};

TEST(TokenizerWordPiece, NormalisesSplitsAndFramesTheText) {
    Tokenizer t = load(wordpiece_tokenizer_json(kWords));
    struct Case {
        const char* text;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"Hello, World!", {2, 5, 6, 7, 8, 3}},
        {"unaffable", {2, 9, 10, 11, 3}},
        {"  CAFÉ\t", {2, 15, 3}},         // lower-cased, accents stripped, white space gone
        {"你好", {2, 1, 1, 3}},           // each CJK character is a word of its own
        {"unknownword", {2, 1, 3}},       // a word with a piece not in the vocabulary
        {"a[MASK]b", {2, 12, 4, 13, 3}},  // the added token is taken from the raw text
        {"", {2, 3}},
        {"a\x01"
         "b",
         {2, 1, 3}},  // control characters are dropped: "ab" is unknown
    };
    for (const auto& c : cases) {
        auto e = t.encode(c.text);
        ASSERT_TRUE(e) << c.text << ": " << e.error().text();
        EXPECT_EQ(e->ids, c.ids) << c.text;
        EXPECT_EQ(e->type_ids, std::vector<std::int64_t>(c.ids.size(), 0)) << c.text;
        EXPECT_EQ(e->attention_mask, std::vector<std::int64_t>(c.ids.size(), 1)) << c.text;
    }
    EXPECT_EQ(t.encode("hello unaffable")->tokens,
              (std::vector<std::string>{"[CLS]", "hello", "un", "##aff", "##able", "[SEP]"}));
    EXPECT_EQ(t.encode(std::string(101, 'a'))->ids, (std::vector<std::int64_t>{2, 1, 3}));
}

TEST(TokenizerWordPiece, TruncatesInsideTheTemplateAndPads) {
    Tokenizer cut = load(wordpiece_tokenizer_json(kWords, 4));
    auto e = cut.encode("a b c a b");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 12, 13, 3}));

    Tokenizer padded = load(wordpiece_tokenizer_json(kWords, 512, 6));
    e = padded.encode("a b");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 12, 13, 3, 0, 0}));
    EXPECT_EQ(e->attention_mask, (std::vector<std::int64_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(e->tokens.back(), "[PAD]");
}

TEST(TokenizerUnigram, FindsTheBestSegmentationAfterTheCharacterMap) {
    // <s>=0 <pad>=1 </s>=2 <unk>=3, then these from 4 on, <mask> last.
    const std::vector<std::pair<std::string, double>> pieces = {
        {"\xE2\x96\x81hello", -1.0},  // 4
        {"\xE2\x96\x81he", -2.0},     // 5
        {"llo", -2.0},                // 6
        {"\xE2\x96\x81world", -2.5},  // 7
        {"\xE2\x96\x81wor", -3.0},    // 8
        {"ld", -3.0},                 // 9
        {"\xE2\x96\x81"
         "ab",
         -10.0},  // 10
        {"\xE2\x96\x81"
         "a",
         -1.0},                  // 11
        {"b", -1.0},             // 12
        {"\xE2\x96\x81", -1.0},  // 13
        {"fi", -1.0},            // 14
        {"\xE2\x96\x81"
         "A",
         -1.0},  // 15
    };
    const std::vector<std::pair<std::string, std::string>> map = {
        {"\xEF\xBC\xA1", "A"},   // fullwidth A
        {"\xEF\xAC\x81", "fi"},  // the fi ligature
    };
    Tokenizer t = load(unigram_tokenizer_json(pieces, map));
    struct Case {
        const char* text;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"hello world", {0, 4, 7, 2}},
        {"ab", {0, 11, 12, 2}},            // two cheap pieces beat one dear one
        {"a   b", {0, 11, 13, 12, 2}},     // runs of spaces collapse to one
        {"xyz", {0, 13, 3, 2}},            // unknown characters fuse into one <unk>
        {"\xEF\xBC\xA1", {0, 15, 2}},      // mapped to "A"
        {"\xEF\xAC\x81", {0, 13, 14, 2}},  // mapped to "fi"
        {"hello <mask>", {0, 4, 16, 2}},   // the mask eats the space before it
        {"", {0, 2}},
    };
    for (const auto& c : cases) {
        auto e = t.encode(c.text);
        ASSERT_TRUE(e) << c.text << ": " << e.error().text();
        EXPECT_EQ(e->ids, c.ids) << c.text;
    }
}

TEST(TokenizerDefinition, RefusesWhatItDoesNotKnow) {
    auto doc = nlohmann::json::parse(wordpiece_tokenizer_json(kWords));
    struct Case {
        std::function<void(nlohmann::json&)> edit;
        const char* error;
    } cases[] = {
        {[](nlohmann::json& d) {
             d["normalizer"] = {{"type", "Nmt"}};
         },
         "unsupported normalizer type 'Nmt'"},
        {[](nlohmann::json& d) {
             d["pre_tokenizer"] = {{"type", "ByteLevel"}};
         },
         "unsupported pre_tokenizer type 'ByteLevel'"},
        {[](nlohmann::json& d) {
             d["model"] = {{"type", "BPE"}};
         },
         "unsupported model type 'BPE'"},
        {[](nlohmann::json& d) { d.erase("model"); }, "missing field `model`"},
        {[](nlohmann::json& d) { d["model"].erase("vocab"); }, "missing field `vocab`"},
        {[](nlohmann::json& d) {
             d["normalizer"] = {
                 {"type", "Replace"}, {"pattern", {{"Regex", "("}}}, {"content", ""}};
         },
         nullptr},
    };
    for (const auto& c : cases) {
        auto d = doc;
        c.edit(d);
        auto t = Tokenizer::from_json(d.dump());
        ASSERT_FALSE(t) << d.dump().substr(0, 80);
        if (c.error) {
            EXPECT_EQ(t.error().text(), c.error);
        }
    }
    EXPECT_FALSE(Tokenizer::from_json("{not json"));
    EXPECT_FALSE(Tokenizer::from_file("/nonexistent/tokenizer.json"));

    // A vocabulary without its unknown token fails the encoding of an unknown word.
    doc["model"]["vocab"].erase("[UNK]");
    auto t = Tokenizer::from_json(doc.dump());
    ASSERT_TRUE(t);
    auto e = t->encode("zzz");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "WordPiece error: Missing [UNK] token from the vocabulary");
}

}  // namespace
}  // namespace vellumora::search
