// Sections, the subtitle appearance and the media information of an item on a real database.

#include "subtitles/sections.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "subtitles/fixture.hpp"
#include "subtitles/media_info.hpp"
#include "subtitles/subtitle_appearance.hpp"

namespace vellumora::subtitles {
namespace {

// Each test starts with one item, whose id is in `video`. The id 999 used in the tests stands for
// an item that does not exist.
class ItemText : public testing::SubtitleStoreTest {
  protected:
    void SetUp() override {
        // This override hides the base version, so the base has to be called by hand, and before
        // `add_video` uses the store.
        SubtitleStoreTest::SetUp();
        video = add_video("/m/a.mp4");
    }
    // Reads the sections back from the database as `title@start`, so one comparison covers titles,
    // starts and order, and does not rely on what `replace_sections` returned.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // Kept in a named variable so that the loop does not walk a list owned by a temporary.
        const auto rows = list_sections(pool, video).value();
        for (const auto& s : rows) out.push_back(fmt::format("{}@{}", s.title, s.start_ms));
        return out;
    }
    std::int64_t video = 0;
};

// The sections are given out of order and with spaces around a title. Both the answer and the
// stored rows must come back sorted by start and trimmed.
TEST_F(ItemText, SectionsAreCheckedSortedAndReplacedWhole) {
    const auto r = replace_sections(pool, video, {{60000, "Part 2"}, {0, " Intro "}});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].title, "Intro");
    EXPECT_EQ((*r)[0].video_id, video);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Intro@0", "Part 2@60000"}));

    // Each list holds more than its message tells. The equal starts at 5000 are not neighbours and
    // are still found. The blank title at 10 is reported before the later negative start, so
    // inputs are checked in the order given. Within one input the sign of the start comes before
    // the title. The last title is blank although it is not ASCII.
    const struct {
        std::vector<SectionInput> inputs;
        const char* error;
    } refused[] = {
        {{{5000, "a"}, {1, "b"}, {5000, "c"}}, "two sections may not share a start time"},
        {{{10, "  "}, {20, "x"}, {-1, "y"}}, "section title must not be blank (start 10ms)"},
        {{{-1, "  "}}, "section start must not be negative: -1"},
        {{{7, "\xE2\x80\x83"}}, "section title must not be blank (start 7ms)"},
    };
    for (const auto& c : refused) {
        const auto f = replace_sections(pool, video, c.inputs);
        ASSERT_FALSE(f) << c.error;
        EXPECT_EQ(f.error().text(), c.error);
    }
    EXPECT_FALSE(replace_sections(pool, 999, {{0, "x"}}));
    // None of the refused calls may have removed the earlier sections, not even the one for the
    // missing item.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Intro@0", "Part 2@60000"}));
    // With nothing to insert, a missing item is no error, and for an existing item an empty list
    // clears all its sections.
    EXPECT_TRUE(replace_sections(pool, 999, {}).value().empty());
    EXPECT_TRUE(replace_sections(pool, video, {}).value().empty());
    EXPECT_TRUE(titles().empty());
}

// The checks run in the order size, position, opacity, family, so size 60 with the family `Arial`
// reports the size. NaN compares false with both bounds, so the range test has to ask whether the
// value is inside, not whether it is outside. Messages print 50.0 as `50` and -1e-7 as
// `-0.0000001`, never with an exponent. The family is matched by exact case and is quoted with its
// quotes and backslashes escaped.
TEST(AppearanceChecks, RangesThenTheFamilyWithNumbersInPlainForm) {
    const struct {
        SubtitleAppearance a;
        const char* error;
    } cases[] = {
        {{10, 0, 0, "sans", false}, nullptr},
        {{48, 90, 1, "system", true}, nullptr},
        {{9.5, 0, 0, "sans", false}, "subtitle font size out of range: 9.5"},
        {{50, 0, 0, "sans", false}, "subtitle font size out of range: 50"},
        {{60, 0, 0, "Arial", false}, "subtitle font size out of range: 60"},
        {{NAN, 0, 0, "sans", false}, "subtitle font size out of range: NaN"},
        {{20, 95, 0, "sans", false}, "subtitle vertical position out of range: 95"},
        {{20, -3, 0, "sans", false}, "subtitle vertical position out of range: -3"},
        {{20, 0, 1.2, "sans", false}, "subtitle background opacity out of range: 1.2"},
        {{20, 0, -1e-7, "sans", false}, "subtitle background opacity out of range: -0.0000001"},
        {{20, 0, 0, "Sans", false}, "unknown subtitle font family: \"Sans\""},
        {{20, 0, 0, "a\"b\\", false}, "unknown subtitle font family: \"a\\\"b\\\\\""},
    };
    for (const auto& c : cases) {
        const auto r = validate_subtitle_appearance(c.a);
        if (c.error) {
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            EXPECT_TRUE(r) << r.error().text();
        }
    }
}

// An item without a stored appearance answers with an empty optional, which is not an error.
TEST_F(ItemText, AppearanceIsStoredCheckedAndReadBackOrAbsent) {
    EXPECT_EQ(get_subtitle_appearance(pool, video).value(), std::nullopt);
    const SubtitleAppearance a{18, 12.5, 0.25, "serif", true};
    ASSERT_TRUE(set_subtitle_appearance(pool, video, a));
    EXPECT_EQ(
        scalar<std::string>("SELECT subtitle_appearance FROM videos WHERE id = ?1", video),
        R"({"fontSize":18.0,"bottomPct":12.5,"bgAlpha":0.25,"fontFamily":"serif","showSecondary":true})");
    EXPECT_EQ(get_subtitle_appearance(pool, video).value(), a);

    // A font size of 9 is below the range, and the refusal must leave the earlier value in place.
    EXPECT_FALSE(set_subtitle_appearance(pool, video, SubtitleAppearance{9, 0, 0, "sans", false}));
    EXPECT_EQ(get_subtitle_appearance(pool, video).value(), a);

    // Stored text that cannot be read counts as no appearance, so a damaged value does not make
    // the item fail.
    for (const char* stored : {"{}", "not json", R"({"fontSize":18})"}) {
        sql(fmt::format("UPDATE videos SET subtitle_appearance = '{}'", stored));
        EXPECT_EQ(get_subtitle_appearance(pool, video).value(), std::nullopt) << stored;
    }
    // Passing no appearance writes SQL NULL and not an empty or `null` text.
    ASSERT_TRUE(set_subtitle_appearance(pool, video, std::nullopt));
    EXPECT_EQ(scalar<std::int64_t>("SELECT subtitle_appearance IS NULL FROM videos"), 1);
    // A missing item is an error when reading, but setting an appearance on it succeeds.
    EXPECT_EQ(get_subtitle_appearance(pool, 999).error().text(), "Query returned no rows");
    EXPECT_TRUE(set_subtitle_appearance(pool, 999, a));
}

// Sets some columns by hand and leaves others as `add_video` made them: the title equals the path,
// the creation time is present, and an item never opened has no last-opened time.
TEST_F(ItemText, MediaInfoReadsTheItemsRow) {
    sql("UPDATE videos SET duration_secs = 12.5, file_size_bytes = 900, whisper_model = 'base', "
        "main_track_lang = 'de'");
    const auto info = select_media_info(pool, video);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->title, "/m/a.mp4");
    EXPECT_EQ(info->duration_secs, 12.5);
    EXPECT_EQ(info->file_size_bytes, 900);
    EXPECT_TRUE(info->created_at);
    EXPECT_EQ(info->last_opened_at, std::nullopt);
    EXPECT_EQ(info->whisper_model, "base");
    EXPECT_EQ(info->main_track_lang, "de");
    EXPECT_EQ(info->kind, "media");
    EXPECT_EQ(select_media_info(pool, 999).error().text(), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::subtitles
