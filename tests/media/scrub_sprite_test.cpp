// Scrub-preview sheets: plans, the ffmpeg filter, the index file's writing and strict reading,
// freshness, counting stills and committing a run.

#include "media/scrub_sprite.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

// Runs scrub-sheet planning and committing against a real ten-byte media file, without starting
// ffmpeg: the tests write the temporary image and the report themselves. plan_sprite turns a
// duration into interval, grid and times and names the temporary image. commit_sprite takes that
// plan with an exit status and the report, and leaves a sheet and an index in the cache folder or
// removes the image on failure. The plan comes first, since it carries the image path that must be
// filled before committing.
class ScrubSprite : public testing::TempHomeTest {
  protected:
    // The base SetUp runs first because both paths are built from dir. The ten characters written
    // here are the source_size of 10 checked later.
    void SetUp() override {
        TempHomeTest::SetUp();
        media = dir->path() / "video.mp4";
        testing::write_file(media, "0123456789");
        cache = dir->path() / "cache" / "7";
    }
    std::filesystem::path media;
    std::filesystem::path cache;
};

TEST_F(ScrubSprite, PlansByDuration) {
    struct Case {
        double duration;
        double interval;
        std::uint32_t count;
        std::uint32_t cols;
        std::uint32_t rows;
    };
    // The values fit an interval of duration / 200 rounded up to whole seconds, but at least 5,
    // and a count of duration / interval rounded up. For 1001 s that is 5.005, so 6 s; 1001 / 6 =
    // 166.8 gives 167 stills in 10 columns and 17 rows. Below ten stills the sheet is a single
    // row, as with 23 s: 5 by 1.
    for (const auto& c :
         {Case{600, 5, 120, 10, 12}, Case{30, 5, 6, 6, 1}, Case{1, 5, 1, 1, 1}, Case{2, 5, 1, 1, 1},
          Case{23, 5, 5, 5, 1}, Case{2000, 10, 200, 10, 20}, Case{7000, 35, 200, 10, 20},
          Case{7200, 36, 200, 10, 20}, Case{1001, 6, 167, 10, 17}}) {
        const auto plan = plan_sprite(cache, media, c.duration);
        ASSERT_TRUE(plan) << plan.error().text();
        EXPECT_EQ(plan->interval, c.interval) << c.duration;
        EXPECT_EQ(plan->frame_count, c.count) << c.duration;
        EXPECT_EQ(plan->index.times.size(), c.count) << c.duration;
        EXPECT_EQ(plan->index.times.back(), (c.count - 1) * c.interval) << c.duration;
        EXPECT_EQ(plan->index.cols, c.cols) << c.duration;
        EXPECT_EQ(plan->index.rows, c.rows) << c.duration;
        EXPECT_EQ(plan->index.cell_w, 160u);
        EXPECT_EQ(plan->index.source_size, 10u);
    }
    // Zero, negative, infinite and NaN durations are refused, and the folder named here must not
    // exist afterwards.
    for (const auto& [d, text] : std::vector<std::pair<double, std::string>>{
             {0, "0"}, {-2.5, "-2.5"}, {INFINITY, "inf"}, {NAN, "NaN"}}) {
        const auto plan = plan_sprite(dir->path() / "untouched", media, d);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().text(), "sprite plan: bad duration " + text);
    }
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "untouched"));
    EXPECT_TRUE(plan_sprite(cache, dir->path() / "gone.mp4", 10)
                    .error()
                    .text()
                    .starts_with("sprite: stat source: "));
    // Two plans never share a temporary image.
    EXPECT_NE(plan_sprite(cache, media, 10)->temp_image, plan_sprite(cache, media, 10)->temp_image);
}

TEST_F(ScrubSprite, FfmpegArguments) {
    const auto plan = plan_sprite(cache, media, 600);
    ASSERT_TRUE(plan);
    // showinfo stands after fps and before tile, so it logs a line for each still rather than for
    // the finished sheet; commit_sprite counts those lines. The file: prefix keeps ffmpeg from
    // taking a colon in a path for a protocol, and -f image2 names the format that the .tmp ending
    // can't.
    EXPECT_EQ(sprite_ffmpeg_args("/m/v.mp4", *plan, "/c/out.jpg.tmp"),
              (std::vector<std::string>{
                  "-y", "-i", "file:/m/v.mp4", "-an", "-sn", "-vf",
                  "fps=1/5.000,showinfo,scale=160:90:force_original_aspect_ratio=decrease,pad=160:"
                  "90:(ow-iw)/2:(oh-ih)/2,tile=10x12",
                  "-frames:v", "1", "-q:v", "4", "-f", "image2", "file:/c/out.jpg.tmp"}));
    const auto name = plan->temp_image.filename().string();
    EXPECT_TRUE(name.starts_with("scrub.")) << name;
    EXPECT_TRUE(name.ends_with(".jpg.tmp")) << name;
}

TEST(SpriteIndexJson, WritesInOrderAndReadsStrictly) {
    SpriteIndex index;
    index.cols = 2;
    index.rows = 1;
    index.times = {0, 5};
    index.source_size = 10;
    index.source_mtime_ms = 1700000000123;
    const OrderedJson j = index;
    EXPECT_EQ(
        *dump_compact(j),
        R"({"version":1,"cols":2,"rows":1,"cellW":160,"cellH":90,"times":[0.0,5.0],"sourceSize":10,"sourceMtimeMs":1700000000123})");

    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads as `index`
    };
    const std::string tail = R"("sourceSize":10,"sourceMtimeMs":1700000000123)";
    std::string deep(130, '[');
    // Unknown keys are skipped, but a known key may not repeat. Columns count from 1: column 22 is
    // the closing quote of the second version key, column 27 the stray x. 4294967296 is 2^32, one
    // above the largest u32. Type, length and missing-field errors come without a position.
    const Case cases[] = {
        {"another order with an extra key",
         R"({"times":[0,5.0],"extra":{"a":[1]},"rows":1,"cols":2,"cellH":90,"cellW":160,"version":1,)" +
             tail + "}  \n",
         ""},
        {"array form", "[1,2,1,160,90,[0,5],10,1700000000123]", ""},
        {"missing key",
         R"({"version":1,"cols":2,"rows":1,"cellW":160,"cellH":90,"times":[0,5],"sourceSize":10})",
         "missing field `sourceMtimeMs`"},
        {"duplicate key", R"({"version":1,"version":1})",
         "duplicate field `version` at line 1 column 22"},
        {"short array", "[1,2,1,160,90,[0,5],10]",
         "invalid length 7, expected struct SpriteIndex with 8 elements"},
        {"long array", "[1,2,1,160,90,[0,5],10,1,2]",
         "invalid length 9, expected fewer elements in array"},
        {"real where an integer goes", "[1,2.0,1,160,90,[0,5],10,1]",
         "invalid type: floating point `2.0`, expected u32"},
        {"too large for 32 bits", "[1,4294967296,1,160,90,[0,5],10,1]",
         "invalid value: integer `4294967296`, expected u32"},
        {"negative", "[1,2,1,160,90,[0,5],-1,1]", "invalid value: integer `-1`, expected u64"},
        {"null time", "[1,2,1,160,90,[0,null],10,1]", "invalid type: null, expected f64"},
        {"trailing", "[1,2,1,160,90,[0,5],10,1] x", "trailing characters at line 1 column 27"},
        {"too deep", deep, "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        const auto r = parse_sprite_index(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().text();
            EXPECT_EQ(*r, index) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.error) << c.name;
        }
    }
}

TEST_F(ScrubSprite, FreshnessFollowsTheMediaFile) {
    auto plan = plan_sprite(cache, media, 30);
    ASSERT_TRUE(plan);
    testing::write_file(plan->temp_image, "jpeg");
    // Two stills reported for six planned: the first line has a padded number and ends in CRLF,
    // the second has neither, and both must count. The committed times are cut to 0 and 5.
    const std::string report =
        "[Parsed_showinfo_1 @ 0x1] n:   0 pts:0\r\n[Parsed_showinfo_1 @ 0x1] n:1 pts:5\n";
    ASSERT_TRUE(commit_sprite(cache, *plan, 0, report));
    EXPECT_TRUE(sprite_index_current(cache, media));
    EXPECT_EQ(read_sprite_index(cache)->times, (std::vector<double>{0, 5}));

    // Touched: same size, another modification time.
    std::filesystem::last_write_time(
        media, std::filesystem::last_write_time(media) + std::chrono::seconds(3));
    EXPECT_FALSE(sprite_index_current(cache, media));
    // commit_sprite isn't given the media path, so the new modification time has to come in with a
    // new plan.
    plan = plan_sprite(cache, media, 30);
    ASSERT_TRUE(plan);
    testing::write_file(plan->temp_image, "jpeg");
    ASSERT_TRUE(commit_sprite(cache, *plan, 0, report));
    EXPECT_TRUE(sprite_index_current(cache, media));

    auto index = *read_sprite_index(cache);
    index.version = 2;
    ASSERT_TRUE(write_sprite_index(cache, index));
    EXPECT_FALSE(sprite_index_current(cache, media));
    index.version = 1;
    ASSERT_TRUE(write_sprite_index(cache, index));
    EXPECT_TRUE(sprite_index_current(cache, media));
    std::filesystem::remove(sprite_sheet_path(cache));
    EXPECT_FALSE(sprite_index_current(cache, media));
    testing::write_file(cache / "scrub.json", "{");
    EXPECT_TRUE(read_sprite_index(cache).error().text().starts_with("sprite: parse index: "));
    std::filesystem::remove(cache / "scrub.json");
    EXPECT_EQ(read_sprite_index(cache).error().text(),
              "sprite: read index: No such file or directory");
}

TEST(ShowinfoFrames, CountsOnlyStillLines) {
    // The last four lines must not count: a config line, a number that doesn't start with a digit,
    // another filter's tag, and a progress line with no tag.
    const std::string report =
        "[Parsed_showinfo_1 @ 0x55] n:   0 pts:      0\n"
        "[Parsed_showinfo_1 @ 0x55] n:1 pts:5\r\n"
        "[Parsed_showinfo_1 @ 0x55] config in time_base: 1/5\n"
        "[Parsed_showinfo_1 @ 0x55] n: x12\n"
        "[Parsed_tile_4 @ 0x56] n:3\n"
        "frame=    1 fps=0.0 n:4\n";
    EXPECT_EQ(count_showinfo_frames(report), 2u);
    EXPECT_EQ(count_showinfo_frames("nothing here"), std::nullopt);
}

TEST_F(ScrubSprite, CommitCutsTimesAndRemovesFailedImages) {
    auto plan = plan_sprite(cache, media, 600);
    ASSERT_TRUE(plan);
    std::string report;
    // 600 s plans 120 stills, but the report has 118. The times are cut to 118, while the grid
    // stays at the 10 by 12 passed to tile.
    for (int i = 0; i < 118; ++i)
        report += "[Parsed_showinfo_1 @ 0x1] n:" + std::to_string(i) + "\n";
    testing::write_file(plan->temp_image, "jpeg");
    const auto index = commit_sprite(cache, *plan, 0, report);
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->times.size(), 118u);
    EXPECT_EQ(index->cols, 10u);
    EXPECT_EQ(index->rows, 12u);
    EXPECT_EQ(*read_sprite_index(cache), *index);
    EXPECT_EQ(testing::read_file(sprite_sheet_path(cache)), "jpeg");

    struct Case {
        const char* name;
        int status;
        std::optional<std::string> image;  // none: no image written
        std::string report;
        std::string error;
    };
    // The exit status is judged first: the failed run has an image and a report with no showinfo
    // line, yet ffmpeg's text is returned, its invalid byte 0xFF replaced by U+FFFD. A missing and
    // a zero-byte image give the same error. These cases follow a good commit, whose sheet they
    // must not disturb.
    const Case cases[] = {
        {"failed run", 1, "x", "bad \xff input", "sprite: ffmpeg failed: bad \xEF\xBF\xBD input"},
        {"no image", 0, std::nullopt, report, "sprite: no frames extracted (no video stream?)"},
        {"empty image", 0, "", report, "sprite: no frames extracted (no video stream?)"},
        {"no showinfo", 0, "x", "frame=1",
         "sprite: could not measure frame count from ffmpeg output (showinfo missing?)"},
    };
    for (const auto& c : cases) {
        auto p = plan_sprite(cache, media, 600);
        if (c.image) testing::write_file(p->temp_image, *c.image);
        const auto r = commit_sprite(cache, *p, c.status, c.report);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(p->temp_image)) << c.name;
    }
    // The committed sheet stayed.
    EXPECT_EQ(read_sprite_index(cache)->times.size(), 118u);
    EXPECT_EQ(testing::read_file(sprite_sheet_path(cache)), "jpeg");
}

}  // namespace
}  // namespace vellumora::media
