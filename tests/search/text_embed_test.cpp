// Text embeddings through ONNX Runtime on small models made here: the model choice from the
// files present, the prefixes, the pooling and normalisation, and every load and run error.

#include "search/text_embed.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "search/tokenizer.hpp"
#include "support/embedding_files.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::search {
namespace {

namespace fs = std::filesystem;
using testing::token_embedding_model;
using testing::unigram_tokenizer_json;
using testing::wordpiece_tokenizer_json;
using testing::write_model_folder;

// Both prefixes are pieces of their own, so a stored text and a query get different ids. Left out,
// each prefix would fall to the same unknown token and the two vectors would be equal. The leading
// bytes are the mark U+2581, which stands for the space before a word.
const std::vector<std::pair<std::string, double>> kPieces = {{"\xE2\x96\x81passage:", -1.0},
                                                             {"\xE2\x96\x81query:", -1.0},
                                                             {"\xE2\x96\x81hello", -1.0},
                                                             {"\xE2\x96\x81world", -1.0},
                                                             {"\xE2\x96\x81", -2.0}};

// The sum is kept in double, so that adding up the squares of a whole vector does not use up the
// 1e-6 tolerance of the tests.
double norm(const Embedding& v) {
    double s = 0;
    for (float x : v) s += static_cast<double>(x) * x;
    return std::sqrt(s);
}

// The temporary folder starts without models or resources, and each test writes just the files its
// case needs. Which model an embedder picks follows from those files alone.
class TextEmbed : public ::testing::Test {
  protected:
    // This runs ahead of each test body, so the library is chosen before the first model is
    // loaded.
    void SetUp() override { testing::use_test_ort_library(); }
    fs::path models() const { return dir.path() / "models"; }
    fs::path installed() const { return dir.path() / "resources" / "embeddings"; }
    fs::path multilingual() const { return models() / kMultilingualFolder; }
    // The embedder gets a function that names the folders. The lambda copies the paths instead of
    // holding the fixture. With with_installed false the installed folder is absent altogether,
    // which is a different error from a folder without files. Each call makes a new embedder with
    // nothing loaded.
    std::shared_ptr<OnnxEmbedder> embedder(bool with_installed = true) {
        const auto m = models();
        const auto i = installed();
        return std::make_shared<OnnxEmbedder>([m, i, with_installed] {
            return EmbeddingFolders{with_installed ? std::optional<fs::path>(i) : std::nullopt, m};
        });
    }
    // The expected vector of a text: the mean of its tokens' rows, normalised.
    Embedding expected(const std::string& tokenizer_json, const std::string& text) {
        auto t = Tokenizer::from_json(tokenizer_json);
        auto e = t->encode(text);
        // The rows lie one after another, token by token, in the flat layout that
        // pool_and_normalize reads: number of tokens times kEmbeddingDim.
        std::vector<float> rows;
        for (auto id : e->ids) {
            auto r = testing::embedding_row(id, kEmbeddingDim);
            rows.insert(rows.end(), r.begin(), r.end());
        }
        // The expected vector goes through the same pooling function as the embedder's. A
        // comparison with it therefore checks the prefix, the tokens and the model run, not the
        // pooling arithmetic, which has a test of its own.
        return pool_and_normalize(rows, e->ids.size(), kEmbeddingDim, e->attention_mask);
    }
    testing::TempDir dir;
};

TEST_F(TextEmbed, TheMultilingualModelIsUsedOnlyWhenBothItsFilesArePresent) {
    EXPECT_EQ(embedder()->spec().name, "bge-small-en-v1.5");
    fs::create_directories(multilingual());
    // One byte is no loadable model, yet it counts as present: spec() looks at which files exist
    // and answers without loading them.
    testing::write_file(multilingual() / "model.onnx", "x");
    EXPECT_EQ(embedder()->spec().name, "bge-small-en-v1.5");
    fs::create_directories(multilingual() / "tokenizer.json");  // a folder does not count
    EXPECT_EQ(embedder()->spec().name, "bge-small-en-v1.5");
    // The folder has to go first, since a file cannot be written where a folder of that name
    // stands.
    fs::remove(multilingual() / "tokenizer.json");
    testing::write_file(multilingual() / "tokenizer.json", "{}");
    EXPECT_EQ(embedder()->spec().name, "multilingual-e5-small");

    // The pinned length catches a lost or added character, even a space, which would not show in
    // the tokens.
    EXPECT_EQ(bge_small_en_spec().query_prefix.size(), 57u);
    EXPECT_EQ(bge_small_en_spec().passage_prefix, "");
    EXPECT_EQ(bge_small_en_spec().max_distance, 1.0f);
    EXPECT_EQ(multilingual_e5_small_spec().max_distance, 0.5f);
}

TEST_F(TextEmbed, EmbedsWithTheMultilingualPrefixesIntoUnitVectors) {
    const std::string tok = unigram_tokenizer_json(kPieces);
    write_model_folder(multilingual(), token_embedding_model(20), tok);
    auto e = embedder(false);
    ASSERT_EQ(e->spec().name, "multilingual-e5-small");

    // The two texts differ in length: with the prefix and the two framing tokens they have 5 and 4
    // tokens. Each must still get its own vector, in the order given.
    const std::vector<std::string> texts = {"hello world", "world"};
    auto stored = e->embed_batch(texts, false);
    ASSERT_TRUE(stored) << stored.error().text();
    ASSERT_EQ(stored->size(), 2u);
    for (const auto& v : *stored) {
        EXPECT_EQ(v.size(), kEmbeddingDim);
        EXPECT_NEAR(norm(v), 1.0, 1e-6);
    }
    // The prefix is spelled out here, since expected() adds none. The ids are 0, 4, 6, 7, 2:
    // start, "passage:", "hello", "world", end.
    const auto want = expected(tok, "passage: hello world");
    for (std::size_t d = 0; d < kEmbeddingDim; ++d) ASSERT_NEAR((*stored)[0][d], want[d], 1e-5);

    Runtime rt(1, 1);
    auto query = embed_text(rt, e, "hello world");
    ASSERT_TRUE(query) << query.error().text();
    // The query's ids are 0, 5, 6, 7, 2. One differing token, the prefix, is enough to move the
    // vector.
    EXPECT_NE(*query, (*stored)[0]);
    const auto want_query = expected(tok, "query: hello world");
    for (std::size_t d = 0; d < kEmbeddingDim; ++d) ASSERT_NEAR((*query)[d], want_query[d], 1e-5);
    // embed_texts takes the stored-text side, embed_text the query side. The comparison below is
    // exact, so a text's vector must not depend on what else was in its batch: it was embedded
    // beside "world" before and is alone now.
    auto again = embed_texts(rt, e, {"hello world"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at(0), (*stored)[0]);
}

// A model downloaded while the program runs is used by the embedder that found none at first;
// once one is loaded the choice stays, whatever the folder holds later.
TEST_F(TextEmbed, AModelDownloadedLaterIsUsedAtTheNextBatch) {
    auto e = embedder(false);
    const std::vector<std::string> texts = {"hello world"};
    // Neither model can be found: the multilingual folder does not exist yet, and no installed
    // folder is given.
    auto none = e->embed_batch(texts, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "no folder of the installed embedding model was given");

    write_model_folder(multilingual(), token_embedding_model(20), unigram_tokenizer_json(kPieces));
    EXPECT_EQ(e->spec().name, "multilingual-e5-small");
    // The same embedder is asked again, so the failed first try must not be remembered as its
    // final state.
    auto stored = e->embed_batch(texts, false);
    ASSERT_TRUE(stored) << stored.error().text();

    // With the files gone, a fresh choice would fall back to the English model. The name and the
    // exact same vectors show that the loaded one is still in use.
    fs::remove_all(multilingual());
    EXPECT_EQ(e->spec().name, "multilingual-e5-small");
    auto again = e->embed_batch(texts, false);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *stored);
}

TEST_F(TextEmbed, TheEnglishModelPrefixesOnlyQueries) {
    // The list holds the words of the English query prefix besides "hello", so that they get ids
    // of their own instead of all becoming the unknown token.
    const std::vector<std::string> words = {
        "represent", "this", "sentence", "for", "searching", "relevant", "passages", ":", "hello"};
    const std::string tok = wordpiece_tokenizer_json(words);
    write_model_folder(installed(), token_embedding_model(20), tok);
    auto e = embedder();
    const std::vector<std::string> texts = {"hello"};
    auto passage = e->embed_batch(texts, false);
    auto query = e->embed_batch(texts, true);
    ASSERT_TRUE(passage && query);
    // The passage is compared with the bare text, the query with the prefix and the text, so a
    // prefix put on the wrong side fails one of the two.
    const auto want_passage = expected(tok, "hello");
    const auto want_query = expected(tok, std::string(bge_small_en_spec().query_prefix) + "hello");
    for (std::size_t d = 0; d < kEmbeddingDim; ++d) {
        ASSERT_NEAR((*passage)[0][d], want_passage[d], 1e-5);
        ASSERT_NEAR((*query)[0][d], want_query[d], 1e-5);
    }
}

TEST_F(TextEmbed, LoadAndRunFailuresNameTheirCause) {
    const std::vector<std::string> one = {"hello"};
    // Nothing is loaded for an empty list, so no files are needed.
    EXPECT_TRUE(embedder(false)->embed_batch({}, false)->empty());

    // The cases run in order on one temporary folder, and each builds on the files left by those
    // before it. Moving or removing one changes what the later ones meet.
    struct Case {
        std::function<void()> prepare;
        bool with_installed;
        // Only the start of the message is compared, since some messages go on with a path or a
        // parser's text.
        std::string error;
    } cases[] = {
        {[] {}, false, "no folder of the installed embedding model was given"},
        {[] {}, true, "Failed to load embedding model.onnx: Model file not found: "},
        {[&] {
             // Now the model is there and the tokenizer is not. The case before, with both
             // missing, named the model, so the model is loaded first.
             fs::create_directories(installed());
             testing::write_file(installed() / "model.onnx", token_embedding_model(20));
         },
         true, "Failed to load tokenizer.json: "},
        {[&] { testing::write_file(installed() / "tokenizer.json", "{\"model\": 5}"); }, true,
         "Failed to load tokenizer.json: unsupported model type ''"},
        {[&] {
             // The ten characters removed are the whole entry with its comma, which leaves valid
             // JSON. The tokenizer therefore still loads, and the error comes only when the
             // unknown word "zzz" is encoded.
             auto doc = wordpiece_tokenizer_json({"hello"});
             doc.replace(doc.find("\"[UNK]\":1,"), 10, "");
             testing::write_file(installed() / "tokenizer.json", doc);
         },
         true, "tokenize failed: WordPiece error: Missing [UNK] token from the vocabulary"},
        {[&] {
             // The model gives 383 numbers per token instead of 384. "hello" makes 3 tokens with
             // its two framing ones, so 3 * 383 = 1149 numbers arrive where 3 * 384 = 1152 are
             // needed.
             write_model_folder(installed(), token_embedding_model(20, 383),
                                wordpiece_tokenizer_json({"hello"}));
         },
         true, "unexpected output len 1149 (seq=3, dim=384)"},
    };
    for (const auto& c : cases) {
        c.prepare();
        const std::vector<std::string> texts = {"zzz"};
        // A new embedder for each case keeps a model loaded by an earlier one from hiding the
        // error.
        auto r = embedder(c.with_installed)
                     ->embed_batch(c.error.starts_with("unexpected") ? one : texts, false);
        ASSERT_FALSE(r) << c.error;
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
}

TEST_F(TextEmbed, PoolingSkipsMaskedTokensAndKeepsZeroVectors) {
    // The flat list holds three tokens of two dimensions: (1, 0), (100, 100) and (3, 4).
    const std::vector<float> rows = {1, 0, 100, 100, 3, 4};
    const std::vector<std::int64_t> mask = {1, 0, 1};
    const auto v = pool_and_normalize(rows, 3, 2, mask);
    // The mean of the first and last rows is (2, 2); its unit vector (0.707..., 0.707...).
    EXPECT_NEAR(v[0], 0.70710678, 1e-6);
    EXPECT_NEAR(v[1], 0.70710678, 1e-6);
    // With every token masked there is nothing to average and no length to divide by. The result
    // must be plain zeros, not NaN.
    const std::vector<std::int64_t> none = {0, 0, 0};
    EXPECT_EQ(pool_and_normalize(rows, 3, 2, none), (Embedding{0, 0}));
}

TEST_F(TextEmbed, AFailingBlockingTaskIsAJoinError) {
    // It stands for a failure that arrives as an exception instead of an error result. The
    // runtime's task has to catch it and hand its text to the caller.
    struct Throwing final : Embedder {
        const EmbeddingModelSpec& spec() override { return bge_small_en_spec(); }
        Result<std::vector<Embedding>> embed_batch(std::span<const std::string>, bool) override {
            throw std::runtime_error("boom");
        }
    };
    Runtime rt(1, 1);
    auto r = embed_texts(rt, std::make_shared<Throwing>(), {"x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "embed task join: boom");
    // It succeeds but returns no vector. embed_text needs exactly one for its text, so it must
    // report this instead of reading the first element of an empty list.
    struct Empty final : Embedder {
        const EmbeddingModelSpec& spec() override { return bge_small_en_spec(); }
        Result<std::vector<Embedding>> embed_batch(std::span<const std::string>, bool) override {
            return std::vector<Embedding>{};
        }
    };
    auto q = embed_text(rt, std::make_shared<Empty>(), "x");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().text(), "empty embedding result");
}

}  // namespace
}  // namespace vellumora::search
