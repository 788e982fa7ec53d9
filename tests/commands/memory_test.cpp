// The memory, weak-point, mistake and saved-expression commands through the headless host on a
// real database and real stores, with a hashed embedder registered before the setup: their
// arguments, answers and events as the page sees them.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "memory/index.hpp"
#include "memory/mistakes.hpp"
#include "notes/notes.hpp"
#include "search/embed_migrate.hpp"
#include "search/media_search.hpp"
#include "search/memory.hpp"
#include "search/text_embed.hpp"
#include "support/embedding_files.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Texts embedded as they are, so a query equal to a stored text is at distance 0.
const search::EmbeddingModelSpec kPlainSpec{"plain-test", "", "", 1.0f};

// Drives the memory and learner commands by name and compares their JSON answers, error texts and
// progress events with what the stores should then hold. The hashed embedder is in the host's
// state before setup, so commands and rows written by the tests get their vectors from the same
// source. Tests either seed SQLite and let a command fill the memory folder, or write rows
// straight into that folder and search them. The embedder is shared with the host, which lets a
// test count the texts a command embedded.
class MemoryCommands : public MediaTest {
  protected:
    void before_setup() override {
        host->app().states().manage(
            std::make_shared<search::TextEmbedding>(search::TextEmbedding{embedder}));
    }
    search::vector_db::StoreFolder memory() {
        return host->app().state<search::MemoryState>().folder;
    }
    // Path and title are both the given text, and the cues start two seconds apart and last one
    // second: 6 cues start at 0, 2, 4, 6, 8 and 10. The video's id is read before the cue inserts,
    // which would change last_insert_rowid.
    std::int64_t video_with_cues(const std::string& title, int cues) {
        auto c = db::db_conn(pool());
        EXPECT_TRUE(c);
        EXPECT_TRUE((*c)->execute("INSERT INTO videos (path, title) VALUES (?1, ?1)", title));
        const auto video = (*c)->last_insert_rowid();
        for (int i = 0; i < cues; ++i) {
            EXPECT_TRUE(
                (*c)->execute("INSERT INTO subtitles (video_id, start_time, end_time, "
                              "text) VALUES (?1, ?2, ?2 + 1, ?3)",
                              video, i * 2.0, "line " + std::to_string(i)));
        }
        return video;
    }
    std::vector<std::string> progress_events() {
        std::vector<std::string> out;
        for (const auto& e : host->events()) {
            if (e.event == "memory:progress") out.push_back(e.payload_json);
        }
        return out;
    }
    // Every row gets the same text and so the same vector. A query equal to that text is equally
    // near to each, which leaves the filters and the limit to decide the hits. A failed ASSERT
    // leaves this helper only, not the calling test.
    void rows(const std::vector<std::tuple<std::string, std::string, std::int64_t>>& specs,
              const std::string& text) {
        std::vector<search::MediaSearchRow> out;
        for (const auto& [id, type, video] : specs) {
            out.push_back({id, type, 0, video, "V", 1.5, 3, text, HashedEmbedder::vector_of(text)});
        }
        ASSERT_TRUE(search::write_records(memory(), out));
    }

    std::shared_ptr<HashedEmbedder> embedder = std::make_shared<HashedEmbedder>(kPlainSpec);
};

TEST_F(MemoryCommands, IndexReindexAndDeleteAVideo) {
    const auto video = video_with_cues("Talk", 6);
    const json v = {{"videoId", video}};
    EXPECT_EQ(ok("memory_index_video", v), (json{{"indexed", 3}, {"skipped", 0}, {"errors", 0}}));
    const std::string done =
        R"({"videoId":)" + std::to_string(video) + R"(,"processed":3,"total":3,"phase":"done"})";
    EXPECT_EQ(progress_events().back(), done);
    // Nothing changed, so nothing is indexed again. The skipped count is 6, the number of cues,
    // although the same cues counted as 3 when they were indexed.
    EXPECT_EQ(ok("memory_index_video", v), (json{{"indexed", 0}, {"skipped", 6}, {"errors", 0}}));

    // While an index of the video runs, another index or a re-index is turned away at once.
    {
        // Holds the video's admission until the block ends, as a running index would. The re-index
        // after the block succeeds because the admission has been given back.
        auto running = host->app().state<memory::IndexRuns>().admit(video);
        ASSERT_TRUE(running);
        // Counted first, because a refused run must answer ok with zeros and send no progress
        // event at all.
        const std::size_t events = progress_events().size();
        const json zero = {{"indexed", 0}, {"skipped", 0}, {"errors", 0}};
        EXPECT_EQ(ok("memory_index_video", v), zero);
        EXPECT_EQ(ok("memory_reindex_video", v), zero);
        EXPECT_EQ(progress_events().size(), events);
    }
    // The counter has to rise by three: a re-index embeds the texts again where the plain index
    // skipped them.
    const int before = embedder->texts_seen;
    EXPECT_EQ(ok("memory_reindex_video", v), (json{{"indexed", 3}, {"skipped", 0}, {"errors", 0}}));
    EXPECT_EQ(embedder->texts_seen, before + 3);
    EXPECT_EQ(ok("memory_get_indexed_video_ids"), json::array({video}));
    // Still 3 and not 6, so the re-index replaced the old rows instead of adding to them.
    EXPECT_EQ(ok("memory_stats"), (json{{"total", 3}, {"videoCount", 1}}));
    EXPECT_EQ(ok("memory_health"),
              json::parse(R"([{"videoId":)" + std::to_string(video) +
                          R"(,"title":"Talk","metaCount":3,"actualCount":3}])"));

    EXPECT_EQ(ok("memory_delete_video", v), nullptr);
    EXPECT_EQ(ok("memory_health"), json::array());
    EXPECT_EQ(ok("memory_stats"), (json{{"total", 0}, {"videoCount", 0}}));
    EXPECT_EQ(ok("memory_get_indexed_video_ids"), json::array());

    // No video has this id, and the database's own error text reaches the page. The 1.5 below is
    // refused while the arguments are read.
    EXPECT_EQ(error("memory_index_video", {{"videoId", video + 50}}), "Query returned no rows");
    EXPECT_EQ(error("memory_index_video", {{"videoId", 1.5}}),
              "invalid args `videoId` for command `memory_index_video`: invalid type: floating "
              "point `1.5`, expected i64");
}

TEST_F(MemoryCommands, SearchFiltersAndCountsItsHits) {
    rows({{"r1", "subtitle_memory", 1},
          {"r2", "subtitle_memory", 1},
          {"r3", "subtitle_note", 1},
          {"r4", "study_note", 2},
          {"r5", "subtitle_memory", 2},
          {"r6", "subtitle_memory", 3},
          {"r7", "subtitle_memory", 3}},
         "river stones");
    const json all = ok("memory_search", {{"query", "river stones"}});
    ASSERT_EQ(all.size(), 5u);  // topK absent: 5
    // All seven rows are equally near, so this also pins the order of a tie: the row listed first
    // leads.
    EXPECT_EQ(all[0]["id"], "r1");
    EXPECT_EQ(all[0]["sourceType"], "subtitle_memory");
    EXPECT_EQ(all[0]["videoTitle"], "V");
    EXPECT_EQ(all[0]["startTime"], 1.5);
    EXPECT_EQ(all[0]["text"], "river stones");
    EXPECT_GT(all[0]["score"].get<double>(), 0.0);
    // Zero is a real limit and is not taken as absent.
    EXPECT_EQ(ok("memory_search", {{"query", "river stones"}, {"topK", 0}}), json::array());
    EXPECT_EQ(ok("memory_search", {{"query", "river stones"}, {"topK", 9}}).size(), 7u);

    // Sorted, so the filter checks do not depend on the order of equally near hits.
    const auto ids = [](const json& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h["id"]);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The blanks around study_note are ignored: r3 is the one subtitle_note and r4 the one
    // study_note.
    EXPECT_EQ(
        ids(ok("memory_search", {{"query", "river stones"},
                                 {"topK", 9},
                                 {"sourceTypes", json::array({"subtitle_note", " study_note "})}})),
        (std::vector<std::string>{"r3", "r4"}));
    // Both filters must hold. Video 2 has r4 and r5, and of these r5 alone is a subtitle_memory
    // row.
    EXPECT_EQ(ids(ok("memory_search", {{"query", "river stones"},
                                       {"topK", 9},
                                       {"sourceTypes", json::array({"subtitle_memory"})},
                                       {"videoId", 2}})),
              std::vector<std::string>{"r5"});
    EXPECT_EQ(error("memory_search", {{"query", "x"}, {"topK", -1}}),
              "invalid args `topK` for command `memory_search`: invalid value: integer `-1`, "
              "expected u64");
}

// Calls the note indexer directly, with the host's memory state and the fixture's embedder, then
// looks for its row through memory_search.
TEST_F(MemoryCommands, AStudyNoteIndexedByTheNoteIndexerIsFound) {
    auto note = notes::create_standalone_note(pool(), "Quill", "<p>quill pens</p>", 1);
    ASSERT_TRUE(note) << note.error().text();
    const search::EmbedContext ctx{host->app().runtime(), embedder};
    EXPECT_EQ(
        search::index_study_note(host->app().state<search::MemoryState>(), note->id, pool(), ctx),
        (std::pair<std::size_t, std::size_t>{1, 0}));
    // This row ties with the note, so without the type filter there would be two hits.
    rows({{"smem_1_c1", "subtitle_memory", 1}}, "quill pens");
    const json hits = ok("memory_search",
                         {{"query", "quill pens"}, {"sourceTypes", json::array({"study_note"})}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["id"], "note_" + std::to_string(note->id) + "_c0");
    EXPECT_EQ(hits[0]["sourceType"], "study_note");
    // The note's title comes back as videoTitle, and the text has lost its HTML tags.
    EXPECT_EQ(hits[0]["videoTitle"], "Quill");
    EXPECT_EQ(hits[0]["text"], "quill pens");
}

// Counts are summed by category. The two reports for s share sessionMs 1 and make one session with
// 3 + 2 = 5; the report for t brings the global figures to 2 sessions and 6.
TEST_F(MemoryCommands, WeakPointsAreRecordedAndSummed) {
    // b is zero and c negative, and neither shows up in a summary. videoId is absent here and null
    // in the next report; both are accepted.
    const json report = {
        {"speakerId", "s"}, {"sessionMs", 1}, {"counts", {{"a", 3}, {"b", 0}, {"c", -2}}}};
    EXPECT_EQ(ok("agent_weakpoints_record", report), nullptr);
    EXPECT_EQ(
        ok("agent_weakpoints_record",
           {{"speakerId", "s"}, {"videoId", nullptr}, {"sessionMs", 1}, {"counts", {{"a", 2}}}}),
        nullptr);
    EXPECT_EQ(ok("agent_weakpoints_record",
                 {{"speakerId", "t"}, {"videoId", 4}, {"sessionMs", 2}, {"counts", {{"a", 1}}}}),
              nullptr);
    EXPECT_EQ(ok("agent_weakpoints_summary", {{"speakerId", "s"}}),
              json::parse(R"([{"category":"a","sessions":1,"total":5}])"));
    EXPECT_EQ(ok("agent_weakpoints_global"),
              json::parse(R"([{"category":"a","sessions":2,"total":6}])"));
    EXPECT_EQ(ok("agent_weakpoints_summary", {{"speakerId", "nobody"}}), json::array());
    // Each value breaks the rule that counts maps names to i64: a fraction, one more than the
    // largest i64, and a sequence in place of the map.
    struct Case {
        json counts;
        const char* detail;
    } refused[] = {
        {{{"a", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
        {{{"a", 9223372036854775808u}},
         "invalid value: integer `9223372036854775808`, expected i64"},
        {json::array(), "invalid type: sequence, expected a map"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(error("agent_weakpoints_record",
                        {{"speakerId", "s"}, {"sessionMs", 1}, {"counts", c.counts}}),
                  std::string("invalid args `counts` for command `agent_weakpoints_record`: ") +
                      c.detail);
    }
    // Still 6, so the refused reports added nothing.
    EXPECT_EQ(ok("agent_weakpoints_global")[0]["total"], 6);
}

TEST_F(MemoryCommands, MistakesAndSavedExpressionsTravelAsThePageSendsThem) {
    const auto& stores = host->app().state<memory::LearnerStores>();
    // An empty list is accepted but does not even create the store file; the first recorded
    // mistakes do.
    EXPECT_EQ(ok("agent_mistakes_record", {{"speakerId", "s"}, {"items", json::array()}}), nullptr);
    EXPECT_FALSE(fs::exists(stores.learner.path));
    // An item may be an object, whose unknown key x is ignored, or an array holding text, category
    // and video_id in that order.
    EXPECT_EQ(
        ok("agent_mistakes_record",
           {{"speakerId", "s"},
            {"items",
             json::array({{{"text", "he go"}, {"category", "verb"}, {"video_id", 3}, {"x", 1}},
                          json::array({"he go home", "verb", 3})})}}),
        nullptr);
    EXPECT_TRUE(fs::exists(stores.learner.path));
    EXPECT_EQ(error("agent_mistakes_record",
                    {{"speakerId", "s"},
                     {"items", json::array({{{"text", "x"}, {"category", "verb"}}})}}),
              "invalid args `items` for command `agent_mistakes_record`: missing field `video_id`");
    // With minSize 1 a single mistake is enough for a cluster, so the answer is not empty even if
    // the two texts are not grouped together.
    const json clusters = ok("agent_mistakes_clusters", {{"speakerId", "s"}, {"minSize", 1}});
    ASSERT_FALSE(clusters.empty());
    EXPECT_EQ(clusters[0]["representative"], "he go");
    EXPECT_EQ(ok("agent_mistakes_clusters", {{"speakerId", "s"}, {"limit", 0}}), json::array());

    EXPECT_EQ(ok("saved_expression_add", {{"speakerId", "s"}, {"text", "see you later"}}), nullptr);
    EXPECT_EQ(ok("saved_expression_add", {{"speakerId", "s"}, {"text", "by the way"}}), nullptr);
    const json hits =
        ok("saved_expression_recommend",
           {{"speakerId", "s"}, {"queries", json::array({"by the way"})}, {"limit", nullptr}});
    ASSERT_EQ(hits.size(), 1u);  // "by the way" is the query itself
    EXPECT_EQ(hits[0]["text"], "see you later");
    EXPECT_EQ(ok("saved_expression_recommend", {{"speakerId", "s"}, {"queries", json::array()}}),
              json::array());
    // The two stores have separate paths, but the learner store works through the VectorStores
    // object that the host shares.
    EXPECT_NE(stores.learner.path, stores.saved.path);
    EXPECT_EQ(stores.learner.stores,
              host->app().states().shared<search::vector_db::VectorStores>());
}

}  // namespace
}  // namespace vellumora::testing
