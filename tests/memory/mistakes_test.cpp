// The learner's mistakes and saved expressions on real store folders: item ids, repeats, the
// clusters of similar mistakes, the recommendations with their cut-off, and two overlapping
// saves of one expression.

#include "memory/mistakes.hpp"

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "search/fixture.hpp"
#include "search/mistakes_search.hpp"

namespace vellumora::memory {
namespace {

using search::Embedding;
using search::testing_support::SearchDb;
namespace fs = std::filesystem;

// A unit vector at cosine `c` to the first axis.
Embedding at_cosine(float c, std::size_t other = 1) {
    // The length is c² + (1 - c²) = 1, and the dot product with the first axis is just `c`. Two
    // vectors with different `other` axes share only the first one, so their cosine is the product
    // of their `c` values. `other` must not be 0, or the next assignment would overwrite `c`, and
    // `c` must stay within -1 to 1 for the square root.
    Embedding v(search::kEmbeddingDim, 0.0f);
    v[0] = c;
    v[other] = std::sqrt(1.0f - c * c);
    return v;
}

// Hands out the vector set for each text; an unknown text gets the first axis.
class TableEmbedder final : public search::Embedder {
  public:
    const search::EmbeddingModelSpec& spec() override { return search::bge_small_en_spec(); }
    Result<std::vector<Embedding>> embed_batch(std::span<const std::string> texts, bool) override {
        // Counts calls, not texts, so a test can tell one batch of several texts from several
        // batches, or see that no embedding was asked for.
        ++batches;
        std::vector<Embedding> out;
        for (const auto& t : texts) {
            auto it = vectors.find(t);
            // Texts missing from the table all get the same vector, so tests that leave it empty
            // cannot tell items apart by their embeddings, only by their ids.
            out.push_back(it != vectors.end() ? it->second : at_cosine(1.0f));
        }
        return out;
    }
    std::map<std::string, Embedding> vectors;
    int batches = 0;
};

TEST(LearnerItemId, IgnoresCaseAndSurroundingSpaceButNotTheSpeaker) {
    // The id is the speaker, a colon and a digest of the normalized text. The same digits come
    // back under "s2" below, so the speaker enters through the prefix alone.
    EXPECT_EQ(learner_item_id("s1", "  Hello "), "s1:a430d84680aabd0b");
    // U+3000 is the ideographic space, so trimming has to reach beyond ASCII.
    EXPECT_EQ(learner_item_id("s1", "HELLO\u3000"), "s1:a430d84680aabd0b");
    EXPECT_EQ(learner_item_id("s2", "hello"), "s2:a430d84680aabd0b");
    // Space inside the text is part of the item; only the ends are trimmed.
    EXPECT_NE(learner_item_id("s1", "hel lo"), "s1:a430d84680aabd0b");
    // Case folding covers non-ASCII letters too: É and é give one id.
    EXPECT_EQ(learner_item_id("s1", "\u00C9T\u00C9"), learner_item_id("s1", "\u00E9t\u00E9"));
}

TEST(CosineSimilarity, OverTheShorterLengthAndZeroWithoutANorm) {
    const std::vector<float> a = {1, 0, 5}, b = {1, 0}, zero = {0, 0};
    // Were the 5 in `a` counted in its norm, this would be 1/√26, about 0.196. Exactly 1 shows
    // that the norms, like the dot product, stop at the shorter length.
    EXPECT_EQ(cosine_similarity(a, b), 1.0f);
    // Without a norm the quotient would be 0/0; the function answers 0 instead of a value that is
    // not a number.
    EXPECT_EQ(cosine_similarity(a, zero), 0.0f);
    EXPECT_EQ(cosine_similarity({}, b), 0.0f);
    // Compared exactly, because the recommendation test below places one expression at 0.985 and
    // another just under it.
    EXPECT_EQ(cosine_similarity(at_cosine(0.985f), at_cosine(1.0f)), 0.985f);
}

TEST(SimilarGroups, JoinOnlyRowsLikeTheFirstAndNeverChain) {
    // A-B 0.9, A-C 0.5, B-C 0.9: C stays out of A's group although it is like B.
    const float table[3][3] = {{1, 0.9f, 0.5f}, {0.9f, 1, 0.9f}, {0.5f, 0.9f, 1}};
    const auto sim = [&](std::size_t i, std::size_t j) { return table[i][j]; };
    using Groups = std::vector<std::vector<std::size_t>>;
    // The last argument is the smallest group kept. Row 0 takes row 1 (0.9) and refuses row 2
    // (0.5); row 2 is then left alone and dropped at a minimum of 2, but kept at 1.
    EXPECT_EQ(similar_groups(3, sim, 2), (Groups{{0, 1}}));
    EXPECT_EQ(similar_groups(3, sim, 1), (Groups{{0, 1}, {2}}));
    // Larger groups first; equal sizes keep their order; a similarity that is not a number
    // never joins.
    const auto nan = [](std::size_t i, std::size_t j) {
        // Row 0 compares as not a number with each other row, so it must end up alone.
        if (i == 0) return std::nanf("");
        // Rows 4 and 5 have similarity 0 to each other, yet both join row 3, since only the
        // group's first row is compared. The pairs are listed with the lower index first, so the
        // result depends on the first row being passed as `i`.
        return (i == 1 && j == 2) || (i == 3 && j == 4) || (i == 3 && j == 5) ? 0.82f : 0.0f;
    };
    EXPECT_EQ(similar_groups(6, nan, 1), (Groups{{3, 4, 5}, {1, 2}, {0}}));
}

class LearnerStore : public SearchDb {
  protected:
    // The context shares `table` with the fixture, so a test can set vectors before a call and
    // read the batch count after it.
    search::EmbedContext ctx() { return {runtime, table}; }
    search::vector_db::StoreFolder learner() const { return store("learner_index"); }
    search::vector_db::StoreFolder saved() const { return store("saved_expressions_index"); }
    // Writes one row straight to the store with a vector chosen by the test, going round the
    // embedder and `record_mistakes`. It returns void because ASSERT_TRUE can only be used in a
    // void function.
    void stored(const std::string& speaker, const std::string& text, Embedding v,
                const std::string& category = "tense") {
        const std::vector<search::MistakeRow> rows = {
            {learner_item_id(speaker, text), speaker, category, text, 1, 5, std::move(v)}};
        ASSERT_TRUE(search::mistakes_add(learner(), rows));
    }
    std::vector<std::string> texts(const search::vector_db::StoreFolder& folder,
                                   const std::string& speaker) {
        std::vector<std::string> out;
        const auto rows = search::mistakes_rows(folder, speaker);
        EXPECT_TRUE(rows) << rows.error().text();
        // A failed read has already been reported above; going on with an empty list avoids
        // reading a value that the result does not hold.
        for (const auto& r : rows ? *rows : std::vector<search::MistakeRecall>{}) {
            out.push_back(r.text);
        }
        return out;
    }

    std::shared_ptr<TableEmbedder> table = std::make_shared<TableEmbedder>();
};

TEST_F(LearnerStore, RecordingDropsBlanksAndRepeats) {
    ASSERT_TRUE(record_mistakes(ctx(), learner(), "s1", {}, 1));
    ASSERT_TRUE(record_mistakes(ctx(), learner(), "s1", {{"  ", "x", 1}}, 1));
    // Neither an empty list nor one holding only blanks may create the store folder or reach the
    // embedder.
    EXPECT_FALSE(fs::exists(learner().path));
    EXPECT_EQ(table->batches, 0);

    // " he GO home " has the same id as "He go home", so the first of the two is kept, with its
    // own spelling, category and video. What remains is embedded in one batch.
    ASSERT_TRUE(record_mistakes(
        ctx(), learner(), "s1",
        {{"He go home", "verb", 3}, {" he GO home ", "other", 4}, {"A apple", "article", 3}}, 100));
    EXPECT_EQ(table->batches, 1);
    // A repeat in a later call succeeds but changes nothing: the row keeps video 3 and time 100,
    // not 9 and 200. The same text from "s2" is a new item, because the speaker is part of the id.
    ASSERT_TRUE(record_mistakes(ctx(), learner(), "s1", {{"he go home", "verb", 9}}, 200));
    ASSERT_TRUE(record_mistakes(ctx(), learner(), "s2", {{"he go home", "verb", 9}}, 200));
    EXPECT_EQ(texts(learner(), "s1"), (std::vector<std::string>{"He go home", "A apple"}));
    EXPECT_EQ(texts(learner(), "s2"), std::vector<std::string>{"he go home"});
    const auto rows = *search::mistakes_read_all(learner());
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.rows[0].category, "verb");
    EXPECT_EQ(rows.rows[0].video_id, 3);
    EXPECT_EQ(rows.rows[0].created_at, 100);
}

TEST_F(LearnerStore, ClustersHoldSimilarMistakesOfOneSpeaker) {
    // Nothing has been stored yet, and that gives an empty list rather than an error.
    EXPECT_TRUE(mistake_clusters(learner(), "s1", std::nullopt, std::nullopt)->empty());
    // Each row has 0.95 on the first axis and the rest on an axis of its own, so any two of them
    // have cosine 0.95 × 0.95 = 0.9025.
    for (int i = 0; i < 6; ++i) stored("s1", "goed " + std::to_string(i), at_cosine(0.95f, 2 + i));
    stored("s1", "a apple", at_cosine(0.0f, 100), "article");
    // Its cosine to "a apple" is √0.99, about 0.995, but to a "goed" row only 0.95 × 0.1 = 0.095,
    // which keeps the two clusters apart.
    stored("s1", "an car", at_cosine(0.1f, 100), "article");
    // This row has cosine 0.95 to the "goed" rows of "s1" and would make that cluster seven strong
    // if speakers were mixed.
    stored("s2", "goed 9", at_cosine(1.0f));

    const auto clusters = *mistake_clusters(learner(), "s1", std::nullopt, std::nullopt);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].size, 6);
    EXPECT_EQ(clusters[0].representative, "goed 0");
    // The size counts all six members, while the examples stop at four, in stored order.
    EXPECT_EQ(clusters[0].examples,
              (std::vector<std::string>{"goed 0", "goed 1", "goed 2", "goed 3"}));
    EXPECT_EQ(clusters[1].category, "article");
    EXPECT_EQ(clusters[1].size, 2);
    // The third argument is the smallest cluster size and the fourth the most clusters returned. A
    // minimum of 7 excludes both clusters, and a limit of 0 means none, not unlimited.
    EXPECT_EQ(mistake_clusters(learner(), "s1", 7, std::nullopt)->size(), 0u);
    EXPECT_EQ(mistake_clusters(learner(), "s1", 0, std::nullopt)->size(), 2u);
    EXPECT_EQ(mistake_clusters(learner(), "s1", 2, 1)->size(), 1u);
    EXPECT_TRUE(mistake_clusters(learner(), "s1", 2, 0)->empty());
    EXPECT_TRUE(mistake_clusters(learner(), "nobody", 0, std::nullopt)->empty());
}

TEST_F(LearnerStore, RecommendationsLeaveOutWhatIsPracticallyTheQuery) {
    EXPECT_TRUE(recommend_saved_expressions(ctx(), saved(), "s1", {"q"}, std::nullopt)->empty());
    // The values are cosines to "q", which is the first axis. "q2" is the second axis, the very
    // vector that "far" has.
    table->vectors = {{"same", at_cosine(0.985f)}, {"close", at_cosine(0.9849f)},
                      {"far", at_cosine(0.0f)},    {"mid", at_cosine(0.5f)},
                      {"other", at_cosine(0.9f)},  {"q", at_cosine(1.0f)},
                      {"q2", at_cosine(0.0f, 1)}};
    for (const char* text : {"same", "close", "far", "mid"}) {
        ASSERT_TRUE(add_saved_expression(ctx(), saved(), "s1", text, 1));
    }
    // A repeat and a blank both succeed without adding a row, so the caller need not filter them
    // out.
    ASSERT_TRUE(add_saved_expression(ctx(), saved(), "s1", " SAME ", 2));
    ASSERT_TRUE(add_saved_expression(ctx(), saved(), "s1", "   ", 2));
    // At 0.9 this would rank between "close" and "mid" if another speaker's expressions were let
    // in.
    ASSERT_TRUE(add_saved_expression(ctx(), saved(), "s2", "other", 2));
    EXPECT_EQ(texts(saved(), "s1"), (std::vector<std::string>{"same", "close", "far", "mid"}));
    EXPECT_EQ(search::mistakes_read_all(saved())->rows[0].category, "saved");

    const int before = table->batches;
    // Without queries there is nothing to compare, so the embedder must not be called.
    EXPECT_TRUE(recommend_saved_expressions(ctx(), saved(), "s1", {}, std::nullopt)->empty());
    EXPECT_EQ(table->batches, before);
    const auto hits = *recommend_saved_expressions(ctx(), saved(), "s1", {"q"}, std::nullopt);
    // "same" at exactly 0.985 is left out and "close" at 0.9849 stays, so the cut-off includes its
    // own value. There is no matching lower bound here: "far" is returned with a cosine of 0.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].text, "close");
    EXPECT_EQ(hits[0].score, 0.9849f);
    EXPECT_EQ(hits[1].text, "mid");
    EXPECT_EQ(hits[2].text, "far");
    // Each expression's best query counts: "far" is practically the second query, so it goes.
    const auto best = *recommend_saved_expressions(ctx(), saved(), "s1", {"q", "q2"}, 2);
    // Through "q2", "mid" rises from 0.5 to √0.75, about 0.866, still behind "close" at 0.9849.
    // "far" reaches 1 and is dropped, as "same" is through "q".
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0].text, "close");
    EXPECT_EQ(best[1].text, "mid");
}

// Every batch waits (up to ten seconds) until `expected` batches have begun, so the calls that
// embed overlap for certain.
class GatheringEmbedder final : public search::Embedder {
  public:
    explicit GatheringEmbedder(int expected) : expected(expected) {}
    const search::EmbeddingModelSpec& spec() override { return search::bge_small_en_spec(); }
    Result<std::vector<Embedding>> embed_batch(std::span<const std::string> texts, bool) override {
        std::unique_lock guard(lock);
        ++begun;
        arrived.notify_all();
        // Waiting releases the lock, which lets the other calls enter and raise `begun`; the last
        // to arrive finds the condition already true. After a timeout the batch goes on, so a
        // missing call ends in a failed expectation instead of a hang.
        arrived.wait_for(guard, std::chrono::seconds(10), [&] { return begun >= expected; });
        return std::vector<Embedding>(texts.size(), at_cosine(1.0f));
    }
    // Read by the test without the lock, so only after the calling threads have been joined.
    int begun = 0;

  private:
    const int expected;
    std::mutex lock;
    std::condition_variable arrived;
};

TEST_F(LearnerStore, OverlappingSavesOfOneItemStoreItOnce) {
    // Four, because the test starts four calls and each embeds one batch; the number must follow
    // the threads started below.
    auto gathering = std::make_shared<GatheringEmbedder>(4);
    const search::EmbedContext both{runtime, gathering};
    std::vector<std::thread> calls;
    // The two spellings share one id. Both calls are embedding before either has a vector to
    // write, so a check made before embedding cannot see the other's row; the repeat has to be
    // caught when writing.
    for (const char* text : {"by the way", "By the way"}) {
        // `text` is copied because the loop variable changes while the thread runs. The rest is
        // captured by reference and outlives the threads, which are joined in this test.
        calls.emplace_back(
            [&, text] { EXPECT_TRUE(add_saved_expression(both, saved(), "s1", text, 1)); });
    }
    for (const char* text : {"goed", "Goed"}) {
        calls.emplace_back([&, text] {
            EXPECT_TRUE(record_mistakes(both, learner(), "s2", {{text, "verb", 1}}, 1));
        });
    }
    for (auto& t : calls) t.join();
    // Shows that each of the four calls really embedded, so the single rows below do not come from
    // a call that stopped early on finding the item.
    EXPECT_EQ(gathering->begun, 4);
    EXPECT_EQ(texts(saved(), "s1").size(), 1u);
    EXPECT_EQ(texts(learner(), "s2").size(), 1u);
}

}  // namespace
}  // namespace vellumora::memory
