// The memory index of one video on a real database and a real store: its cue windows and ledger
// rows, the progress it reports, a video found complete, batches of 32, the failures that leave a
// video to be indexed again, and the delete that keeps the study note.

#include "memory/index.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "search/fixture.hpp"
#include "search/memory.hpp"

namespace vellumora::memory {
namespace {

using search::testing_support::SearchDb;
namespace fs = std::filesystem;

// The hashed embedder, with the size of every batch it was given.
class CountingEmbedder final : public search::Embedder {
  public:
    const search::EmbeddingModelSpec& spec() override { return inner.spec(); }
    Result<std::vector<search::Embedding>> embed_batch(std::span<const std::string> texts,
                                                       bool is_query) override {
        {
            // Batches can be embedded at the same time, so the size is recorded under the lock,
            // which is released before the embedding call. Recording comes first, so a batch that
            // then fails is counted too.
            std::scoped_lock guard(lock);
            sizes.push_back(texts.size());
        }
        return inner.embed_batch(texts, is_query);
    }
    std::vector<std::size_t> batch_sizes() {
        std::scoped_lock guard(lock);
        return sizes;
    }
    // Public so that a test can set or reset its failure.
    vellumora::testing::HashedEmbedder inner;

  private:
    std::mutex lock;
    std::vector<std::size_t> sizes;
};

template <class T>
std::string json_of(const T& v) {
    JsonWriter w;
    w.value(v);
    return *std::move(w).finish();
}

TEST(MemoryIndexResultJson, NamesTheFirstFailureOnlyWhenThereIsOne) {
    // Without a failure the error key is left out altogether, not written as null.
    EXPECT_EQ(json_of(MemoryIndexResult{3, 0, 0, std::nullopt}),
              R"({"indexed":3,"skipped":0,"errors":0})");
    EXPECT_EQ(
        json_of(MemoryIndexResult{0, 0, 2, "Failed to load embedding model.onnx: x"}),
        R"({"indexed":0,"skipped":0,"errors":2,"error":"Failed to load embedding model.onnx: x"})");
}

class MemoryIndexVideo : public SearchDb {
  protected:
    Result<MemoryIndexResult> index(std::int64_t video) {
        IndexInputs in{pool, search::MemoryState{store()}, search::EmbedContext{runtime, counting},
                       [this](const MemoryProgress& p) {
                           // Progress can arrive from several threads. Events are kept as JSON
                           // text, so they compare as strings and hold nothing of the progress
                           // value passed in.
                           std::scoped_lock guard(events_lock);
                           events.push_back(json_of(p));
                       }};
        return index_video_memory(in, video);
    }
    // The video's cues "c0" ... at 0, 2, 4 ... seconds; their ids.
    std::vector<std::int64_t> cues(std::int64_t video, int n) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < n; ++i) ids.push_back(add_cue(video, i * 2.0, "c" + std::to_string(i)));
        return ids;
    }
    std::vector<std::string> vector_ids() {
        auto open = search::media_search_open_table(store());
        // Before the first write there is no table, which counts as no ids. The ids are sorted
        // below so that the tests rely on no row order.
        if (!open || !*open) return {};
        std::vector<std::string> out;
        const auto all = (*open)->store.select((*open)->table, {"id"});
        for (const auto& r : all->rows) out.push_back(std::get<std::string>(r.values[0]));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> ledger_ids(std::int64_t video) {
        auto ids = search::memory_rows_of_video(pool, video);
        return ids ? std::vector<std::string>(ids->begin(), ids->end())
                   : std::vector<std::string>{};
    }
    std::vector<std::string> taken_events() {
        std::scoped_lock guard(events_lock);
        // Taking the events empties the list, so each check sees just the runs since the last one.
        return std::exchange(events, {});
    }
    std::string event(std::int64_t video, int processed, int total, std::string_view phase) {
        return json_of(MemoryProgress{video, processed, total, phase});
    }

    std::shared_ptr<CountingEmbedder> counting = std::make_shared<CountingEmbedder>();
    std::mutex events_lock;
    std::vector<std::string> events;
};

TEST_F(MemoryIndexVideo, SixCuesGiveThreeWindowsAndAnUnchangedVideoIsSkipped) {
    const auto video = add_item("/m/talk.mp4", "Talk");
    const auto ids = cues(video, 6);
    add_cue(video, 20, "   ");  // read and counted, never indexed
    const auto first = index(video);
    ASSERT_TRUE(first) << first.error().text();
    // Windows hold three cues and move on by two: c0 to c2, then c2 to c4. A window from c4 would
    // run past c5, so the last is moved back to c3 to c5 and ends with the last cue.
    EXPECT_EQ(first->indexed, 3);
    EXPECT_EQ(first->skipped, 0);
    EXPECT_EQ(first->errors, 0);
    std::vector<std::string> expected;
    // A window's id is made from the video and the window's first cue, hence the ids of c0, c2 and
    // c3.
    for (std::size_t at : {0, 2, 3}) expected.push_back(window_row_id(video, ids[at]));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(vector_ids(), expected);
    EXPECT_EQ(ledger_ids(video), expected);
    const auto rows = *search::subtitle_memory_rows(pool);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].video_title, "Talk");
    // The text joins the cues with spaces, and the times run from the start of c2 at 4 s to the
    // end of c4, 1 s after its start at 8.
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_memory WHERE text = 'c2 c3 c4' AND "
                    "start_time = 4 AND end_time = 9"),
              1);
    EXPECT_EQ(taken_events(), (std::vector<std::string>{event(video, 0, 3, "indexing"),
                                                        event(video, 3, 3, "indexing"),
                                                        event(video, 3, 3, "done")}));

    const auto again = index(video);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->indexed, 0);
    // Skipped counts the cues read, the blank one included (6 + 1), whereas indexed counted
    // windows.
    EXPECT_EQ(again->skipped, 7);
    EXPECT_EQ(again->errors, 0);
    EXPECT_EQ(taken_events(),
              std::vector<std::string>{R"({"videoId":)" + std::to_string(video) +
                                       R"(,"processed":0,"total":0,"phase":"done"})"});
    EXPECT_EQ(counting->batch_sizes().size(), 1u);  // nothing embedded the second time

    // A changed transcript makes other windows: the old ones go, every window is embedded again.
    add_cue(video, 13, "c6");
    ASSERT_TRUE(index(video));
    // With seven cues the windows start at c0, c2 and c4. Two of them are the same as before, yet
    // all three are embedded again; the row for c3 must go, or the ledger would hold four.
    EXPECT_EQ(counting->batch_sizes().back(), 3u);
    EXPECT_EQ(ledger_ids(video).size(), 3u);
    EXPECT_EQ(vector_ids().size(), 3u);
}

TEST_F(MemoryIndexVideo, WindowsAreEmbeddedInBatchesOf32) {
    const auto video = add_item("/m/long.mp4", "Long");
    cues(video, 67);  // windows at 0, 2, ..., 62 and one ending at the last cue: 33
    const auto r = index(video);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->indexed, 33);
    auto sizes = counting->batch_sizes();
    // The batches may start in either order, so their sizes are compared sorted.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 32}));
    const auto seen = taken_events();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.front(), event(video, 0, 33, "indexing"));
    // The batch that ends first reports first.
    EXPECT_TRUE(seen[1] == event(video, 1, 33, "indexing") ||
                seen[1] == event(video, 32, 33, "indexing"))
        << seen[1];
    EXPECT_EQ(seen[2], event(video, 33, 33, "indexing"));
    EXPECT_EQ(seen[3], event(video, 33, 33, "done"));
}

TEST_F(MemoryIndexVideo, AFailedEmbeddingOrVectorWriteLeavesTheVideoToBeIndexedAgain) {
    struct Case {
        const char* name;
        std::string log;  // the log line's start, before the failure's text
    } cases[] = {
        {"embedding", "memory: embed batch failed: "},
        {"vector write", "memory: media_search write failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto video = add_item(std::string("/m/") + c.name + ".mp4", c.name);
        cues(video, 4);
        // The two cases break different steps: the first the embedding itself, the second the
        // store write after embedding has worked.
        if (std::string_view(c.name) == "embedding") {
            counting->inner.failure = "no model";
        } else {
            // A file where the store's folder would be: reads find no store, writes fail.
            fs::create_directories(fs::path(store().path).parent_path());
            vellumora::testing::write_file(store().path, "not a folder");
        }
        const auto failed = index(video);
        // The call itself succeeds; the failure is in the counts. Four cues give windows at c0 and
        // c1, so errors is 2, one for each window and not for each batch, while the log gets a
        // single line.
        ASSERT_TRUE(failed) << failed.error().text();
        EXPECT_EQ(failed->indexed, 0);
        EXPECT_EQ(failed->errors, 2);
        EXPECT_EQ(log_lines(c.log).size(), 1u);
        // The answer names the failure the log has, so the page can tell a model not installed.
        ASSERT_TRUE(failed->error);
        EXPECT_FALSE(failed->error->empty());
        EXPECT_EQ(log_lines(c.log + *failed->error).size(), 1u);
        if (std::string_view(c.name) == "embedding") EXPECT_EQ(*failed->error, "no model");
        // No ledger row may be left after a failure: without rows the video is listed as missing,
        // which is how it comes to be indexed again.
        EXPECT_TRUE(ledger_ids(video).empty());
        const auto listed = [&] {
            const auto all = *search::stale_memory_videos(pool);
            return std::any_of(all.begin(), all.end(), [&](const auto& u) {
                return u.video_id == video && u.reason == "missing";
            });
        };
        EXPECT_TRUE(listed());

        // Both causes are undone whichever case ran. The batch count is taken afresh below, since
        // the failed run was counted as well.
        counting->inner.failure.reset();
        fs::remove(store().path);
        const std::size_t batches = counting->batch_sizes().size();
        const auto again = index(video);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(again->indexed, 2);
        EXPECT_FALSE(again->error);
        // One new batch holds both windows: nothing of the failed run is reused.
        EXPECT_EQ(counting->batch_sizes().size(), batches + 1);
        EXPECT_EQ(counting->batch_sizes().back(), 2u);
        EXPECT_EQ(ledger_ids(video).size(), 2u);
        EXPECT_FALSE(listed());
        // The next case needs to put a file where this run has made the store's folder.
        fs::remove_all(store().path);
    }
}

TEST_F(MemoryIndexVideo, AVideoWithoutCuesOrUnknownEndsAtOnce) {
    const auto video = add_item("/m/blank.mp4", "Blank");
    add_cue(video, 0, " ");
    // This row matches no current window; ending early must not leave it behind.
    ASSERT_TRUE(search::upsert_subtitle_memory(pool, "smem_old", video, "Blank", 0, 1, "old"));
    const auto blank = index(video);
    ASSERT_TRUE(blank) << blank.error().text();
    // The blank cue isn't counted as skipped here, unlike in a video that is found complete.
    EXPECT_EQ(blank->indexed + blank->skipped + blank->errors, 0);
    EXPECT_TRUE(ledger_ids(video).empty());  // rows of an older scheme are cleared
    EXPECT_EQ(taken_events(), std::vector<std::string>{event(video, 0, 0, "done")});

    const auto unknown = index(video + 100);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "Query returned no rows");
    // An unknown video fails before anything is reported, so not even a done event is sent.
    EXPECT_TRUE(taken_events().empty());
}

TEST_F(MemoryIndexVideo, DeletingAVideosMemoryKeepsItsStudyNote) {
    const std::vector<float> v(search::kEmbeddingDim, 0.05f);
    // Three rows belong to video 4 and one to video 5. The filter spares just the study note of
    // video 4, so the cue note goes with the memory row although it is a note as well.
    const std::vector<search::MediaSearchRow> rows = {
        {"smem_4_c1", "subtitle_memory", 1, 4, "T", 0, 1, "a", v},
        {"cue_note_9", "subtitle_note", 9, 4, "T", 0, 1, "b", v},
        {"note_2_c0", "study_note", 2, 4, "T", 0, 0, "c", v},
        {"smem_5_c1", "subtitle_memory", 1, 5, "U", 0, 1, "d", v}};
    ASSERT_TRUE(search::write_records(store(), rows));
    ASSERT_TRUE(search::upsert_subtitle_memory(pool, "smem_4_c1", 4, "T", 0, 1, "a"));
    ASSERT_TRUE(search::upsert_subtitle_memory(pool, "smem_5_c1", 5, "U", 0, 1, "d"));
    ASSERT_TRUE(delete_video_memory(pool, store(), 4));
    EXPECT_EQ(vector_ids(), (std::vector<std::string>{"note_2_c0", "smem_5_c1"}));
    EXPECT_TRUE(ledger_ids(4).empty());
    EXPECT_EQ(ledger_ids(5).size(), 1u);
    EXPECT_EQ(video_memory_filter(4), "video_id = 4 AND source_type != 'study_note'");
}

}  // namespace
}  // namespace vellumora::memory
