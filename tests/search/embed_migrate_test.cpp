// The embedding migration on real stores: when it runs, what it rewrites, what a failure leaves
// untouched, and that rows written while a table is rebuilt are kept.

#include "search/embed_migrate.hpp"

#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "search/fixture.hpp"
#include "support/wait.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;

// Fields follow from the number, so a test can predict them: chunk(7) has source_id 7, text "text
// 7" and starts at 14.0 seconds. The default vector is the same constant throughout, which makes a
// re-embedded row easy to tell from an untouched one.
MediaSearchRow chunk(int i, std::vector<float> v = std::vector<float>(384, 0.25f)) {
    return MediaSearchRow{
        "smem_1_c" + std::to_string(i), "subtitle_memory", i, 1, "Talk", i * 2.0, i * 2.0 + 1,
        "text " + std::to_string(i),    std::move(v)};
}

// The text is built from the id, so the vector expected after a migration can be worked out from
// the id alone.
MistakeRow mistake(const std::string& id) {
    return MistakeRow{
        id, "speaker", "grammar", "mistake " + id, 2, 100, std::vector<float>(384, 0.25f)};
}

// Gives the tests the three stores the migration works on, a way to fill them with old vectors,
// and a way to read the vectors back for comparison.
class EmbedMigration : public SearchDb {
  protected:
    StoreFolders folders() {
        return {store("memory_index"), store("learner_index"), store("saved_expressions_index")};
    }
    std::optional<std::string> setting() {
        // The outer result is unwrapped without a check; an inner nullopt means that no version
        // has been recorded.
        return *db::app_setting_get(pool, kEmbeddingVersionKey);
    }
    // The stored rows with their embeddings, by id.
    std::map<std::string, std::vector<float>> vectors(const vector_db::StoreFolder& folder,
                                                      const char* table) {
        // A missing table gives an empty map. Rows that share an id fall together into one entry,
        // so the map's size counts distinct ids and not stored rows.
        std::map<std::string, std::vector<float>> out;
        auto s = vector_db::Store::open(folder, vector_db::Access::Read);
        auto t = s->open_table(table);
        if (!t || !*t) return out;
        auto all = s->select(**t, {"id", "embedding"});
        for (auto& r : all->rows) out[std::get<std::string>(r.values[0])] = *r.embedding;
        return out;
    }
    // A count of 0 leaves that store without rows. One note embedding is always added, so a
    // migration that got to the end shows as that count going from 1 to 0. The assertions here
    // return from fill alone; the calling test continues.
    void fill(std::size_t chunks, std::size_t learner, std::size_t saved) {
        std::vector<MediaSearchRow> rows;
        for (std::size_t i = 0; i < chunks; ++i) rows.push_back(chunk(static_cast<int>(i)));
        ASSERT_TRUE(write_records(store("memory_index"), rows));
        std::vector<MistakeRow> l, s;
        for (std::size_t i = 0; i < learner; ++i) l.push_back(mistake("l" + std::to_string(i)));
        for (std::size_t i = 0; i < saved; ++i) s.push_back(mistake("s" + std::to_string(i)));
        ASSERT_TRUE(mistakes_add(store("learner_index"), l));
        ASSERT_TRUE(mistakes_add(store("saved_expressions_index"), s));
        sql("INSERT INTO videos (id, path) VALUES (1, '/a.mp4')");
        sql("INSERT INTO note_embeddings (id, source_type, source_id, video_id, video_title, text, "
            "embedding) VALUES ('e1', 'study_note', 1, 1, 'A', 't', x'00')");
    }
};

// With no stores and no recorded version, the run goes through, records the current model and
// neither creates a folder nor calls the embedder.
TEST_F(EmbedMigration, FirstStartRecordsTheModelWithoutMakingTables) {
    embed_migration_task(ctx(), pool, folders());
    EXPECT_EQ(log_lines("embed migration: starting").size(), 1u);
    EXPECT_EQ(log_lines("embed migration: done").size(), 1u);
    EXPECT_EQ(setting(), "bge-small-en-v1.5/384");
    EXPECT_FALSE(std::filesystem::exists(store("memory_index").path));
    EXPECT_EQ(embedder->batches, 0);

    // The current version: nothing is logged or touched.
    embed_migration_task(ctx(), pool, folders());
    // Still the two lines of the first run, "starting" and "done".
    EXPECT_EQ(log_lines("embed migration").size(), 2u);

    // Compared byte for byte: a trailing space is stale.
    ASSERT_TRUE(db::app_setting_set(pool, kEmbeddingVersionKey, "bge-small-en-v1.5/384 "));
    // The stored value is the model's name, a slash and the vector width, so a change to either
    // makes the stores stale.
    EXPECT_TRUE(embedding_version_stale(pool, embedder->spec()));
    EXPECT_EQ(embedding_version_current(multilingual_e5_small_spec()), "multilingual-e5-small/384");
}

TEST_F(EmbedMigration, AnotherModelRewritesEveryRowOfTheThreeStores) {
    fill(65, 3, 2);
    // Same width but another model name: the vectors would still fit the table, yet they cannot be
    // compared with those of the current model.
    ASSERT_TRUE(db::app_setting_set(pool, kEmbeddingVersionKey, "multilingual-e5-small/384"));
    embed_migration_task(ctx(), pool, folders());
    EXPECT_EQ(log_lines("embed migration: done").size(), 1u) << log_lines("embed migration").back();
    EXPECT_EQ(setting(), "bge-small-en-v1.5/384");
    EXPECT_EQ(count("SELECT count(*) FROM note_embeddings"), 0);
    // Batches are counted per store, so three learner rows and two saved ones take one batch each
    // and are not merged.
    EXPECT_EQ(embedder->batches, 3 + 1 + 1);  // 65 rows in chunks of 32, 32 and 1

    const auto chunks = vectors(store("memory_index"), kMediaSearchTable);
    ASSERT_EQ(chunks.size(), 65u);
    // The hashed embedder derives its vector from the text, so equality here proves both that the
    // row was re-embedded and that it got the vector of its own text.
    EXPECT_EQ(chunks.at("smem_1_c7"), testing::HashedEmbedder::vector_of("text 7"));
    EXPECT_EQ(vectors(store("learner_index"), kMistakesTable).at("l2"),
              testing::HashedEmbedder::vector_of("mistake l2"));
    EXPECT_EQ(vectors(store("saved_expressions_index"), kMistakesTable).size(), 2u);
    // Every other field kept its value.
    auto read = media_search_read_all(store("memory_index"));
    ASSERT_TRUE(read);
    for (const auto& r : read->rows) {
        if (r.id != "smem_1_c7") continue;
        EXPECT_EQ(r.source_id, 7);
        EXPECT_EQ(r.start_time, 14.0);
        EXPECT_EQ(r.video_title, "Talk");
        EXPECT_EQ(r.text, "text 7");
    }
    // The full-text index came along.
    auto open = *media_search_open_table(store("memory_index"));
    // The search term is a whole word, so of "text 0" to "text 64" only "text 7" matches, not
    // "text 17".
    EXPECT_EQ(open->store.full_text(open->table, "\"7\"", 5)->rows.size(), 1u);
}

TEST_F(EmbedMigration, AFailingModelChangesNothingAndSaysWhy) {
    fill(65, 3, 2);
    // Kept to show that the old vectors survive bit for bit.
    const auto before = vectors(store("memory_index"), kMediaSearchTable);
    embedder->failure = "Failed to load embedding model.onnx";
    // Three error lines stand for the three batches of the 65 media rows. The other two stores add
    // none, because the run ends at the first. The final message counts rows, 65, not batches.
    // Since new vectors are gathered before the old table is dropped, the failure costs nothing,
    // and the unset version makes the next launch try again.
    embed_migration_task(ctx(), pool, folders());
    EXPECT_EQ(log_lines("media_search: embed error: Failed to load embedding model.onnx").size(),
              3u);
    const auto failed = log_lines("embed migration failed (will retry next launch): ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].ends_with(
        "embed migration failed (will retry next launch): media_search re-embed had 65 failed "
        "chunk(s); aborting before drop"))
        << failed[0];
    EXPECT_EQ(vectors(store("memory_index"), kMediaSearchTable), before);
    EXPECT_EQ(count("SELECT count(*) FROM note_embeddings"), 1);
    EXPECT_EQ(setting(), std::nullopt);
}

TEST_F(EmbedMigration, AnErrorInTheLearnerStoreStopsTheRun) {
    // No learner rows, so the table name is still free for the badly typed table made below.
    fill(3, 0, 2);
    // A learner table whose created_at holds text.
    {
        auto s = vector_db::Store::open(store("learner_index"), vector_db::Access::Write);
        auto schema = mistakes_schema(384);
        // Index 5 is created_at, and the sixth value of the record appended below is text to
        // match.
        schema.columns[5].type = vector_db::ColumnType::Text;
        auto t = s->create_table(kMistakesTable, schema);
        ASSERT_TRUE(t);
        ASSERT_TRUE(s->append(*t, std::vector<vector_db::Record>{vector_db::Record{
                                      {std::string("l"), std::string("sp"), std::string("c"),
                                       std::string("t"), std::int64_t{1}, std::string("soon")},
                                      std::vector<float>(384, 0.1f)}}));
    }
    const auto saved_before = vectors(store("saved_expressions_index"), kMistakesTable);
    // Called directly and not through embed_migration_task, so the error itself can be examined
    // instead of its log line.
    auto run = run_embed_migration(ctx(), pool, folders());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), "mistakes: missing column 'created_at'");
    // The stores are handled in order: media, learner, saved, then the notes. Work done before the
    // error stays, what comes after is untouched, and with no version recorded the next run begins
    // again from the first store.
    EXPECT_EQ(vectors(store("memory_index"), kMediaSearchTable).at("smem_1_c1"),
              testing::HashedEmbedder::vector_of("text 1"));  // re-embedded before the error
    EXPECT_EQ(vectors(store("saved_expressions_index"), kMistakesTable), saved_before);
    EXPECT_EQ(count("SELECT count(*) FROM note_embeddings"), 1);
    EXPECT_EQ(setting(), std::nullopt);
}

TEST_F(EmbedMigration, AnEmptyTableIsDroppedAndAMissingColumnIsNamed) {
    fill(1, 0, 0);
    // Removes the one row but leaves the table in place, which is a different case from a store
    // that never had a table.
    ASSERT_TRUE(delete_by_filter(store("memory_index"), "video_id = 1"));
    ASSERT_TRUE(reembed_media_search(ctx(), store("memory_index")));
    // The star unwraps the result, so this checks that the lookup worked and found no table.
    EXPECT_FALSE(*media_search_open_table(store("memory_index")));

    auto s = vector_db::Store::open(store("memory_index"), vector_db::Access::Write);
    auto schema = media_search_schema(384);
    // Removing a column shifts the later ones, so the record below has seven values in the
    // shortened order.
    schema.columns.erase(schema.columns.begin() + 4);  // no video_title
    auto t = s->create_table(kMediaSearchTable, schema);
    ASSERT_TRUE(s->append(*t, std::vector<vector_db::Record>{vector_db::Record{
                                  {std::string("a"), std::string("x"), std::int64_t{1},
                                   std::int64_t{1}, 0.0, 1.0, std::string("t")},
                                  std::vector<float>(384, 0.1f)}}));
    auto r = reembed_media_search(ctx(), store("memory_index"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "media_search: missing column 'video_title'");
}

TEST_F(EmbedMigration, RowsWrittenDuringARebuildAreKept) {
    fill(40, 0, 0);
    // 40 rows make two batches, of 32 and 8. Slowing the embedder leaves time for a write to land
    // between the reading of the old table and its replacement.
    embedder->delay = std::chrono::milliseconds(150);
    std::thread migration([&] { ASSERT_TRUE(reembed_media_search(ctx(), store("memory_index"))); });
    // Wait until the rebuild has read the table, then write beside it.
    ASSERT_TRUE(vellumora::testing::wait_until([&] { return embedder->batches > 0; }));
    ASSERT_TRUE(write_records(store("memory_index"), std::vector<MediaSearchRow>{chunk(100)}));
    migration.join();
    const auto rows = vectors(store("memory_index"), kMediaSearchTable);
    // 40 rebuilt rows and the one written meanwhile. For that row the test asks only that it is
    // there, not which vector it has.
    EXPECT_EQ(rows.size(), 41u);
    EXPECT_TRUE(rows.contains("smem_1_c100"));
    EXPECT_EQ(rows.at("smem_1_c3"), testing::HashedEmbedder::vector_of("text 3"));
}

TEST_F(EmbedMigration, ChunksAreThirtyTwoRowsWithFailuresCountedByRow) {
    std::vector<MediaSearchRow> rows;
    // The rows carry no vectors, since embedding starts from the text.
    for (int i = 0; i < 65; ++i) rows.push_back(chunk(i, {}));
    auto ok = embed_media_search_batch(ctx(), rows);
    EXPECT_EQ(ok.pairs.size(), 65u);
    EXPECT_EQ(ok.failed, 0u);
    EXPECT_EQ(embedder->texts_seen, 65);
    embedder->drop_last = true;
    auto short_answers = embed_media_search_batch(ctx(), rows);
    // A batch that returns one vector too few fails as a whole, because vectors are paired with
    // rows by position. All three batches are short, so the count is 32 + 32 + 1 = 65 and not 3.
    EXPECT_EQ(short_answers.failed, 65u);
    EXPECT_TRUE(log_lines("embed error").empty());  // a short answer is not logged
    EXPECT_TRUE(embed_media_search_batch(ctx(), {}).pairs.empty());
}

}  // namespace
}  // namespace vellumora::search
