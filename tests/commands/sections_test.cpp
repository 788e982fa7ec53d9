// Sections, subtitle appearance and media information through the headless host.

#include "commands/subtitle_fixture.hpp"

namespace vellumora::testing {
namespace {

// Takes one video through its sections, its subtitle appearance and its media information, with
// commands that build on what the earlier ones stored. Good values are saved and read back, and
// bad ones must be refused with an exact message. The appearance is set, read and then cleared, in
// that order, so that the final null can only come from the clearing.
TEST_F(SubtitleCommands, SectionsAppearanceAndMediaInfo) {
    const auto body = call(
        "set_video_sections",
        {{"videoId", video},
         {"sections",
          {{{"startMs", 60000}, {"title", "Part 2"}}, {{"startMs", 0}, {"title", " Intro "}}}}});
    ASSERT_TRUE(body.ok) << body.body;
    const auto sections = json::parse(body.body);
    // The sections were sent latest first and with blanks around one title. The answer is sorted
    // by start, 0 before 60000, and " Intro " has been trimmed.
    EXPECT_EQ(sections[0]["title"], "Intro");
    EXPECT_EQ(sections[1]["title"], "Part 2");
    EXPECT_EQ(keys(body.body), (std::vector<std::string>{"id", "videoId", "startMs", "title"}));
    EXPECT_EQ(error("set_video_sections",
                    {{"videoId", video},
                     {"sections",
                      {{{"startMs", 5000}, {"title", "a"}}, {{"startMs", 5000}, {"title", "b"}}}}}),
              "two sections may not share a start time");
    EXPECT_EQ(ok("list_video_sections", {{"videoId", video}}).size(), 2u);

    const json good = {{"fontSize", 48},
                       {"bottomPct", 0},
                       {"bgAlpha", 0},
                       {"fontFamily", "mono"},
                       {"showSecondary", false}};
    // The bad variants are copies of good with one field changed, so the error can come from that
    // field alone.
    json small = good;
    small["fontSize"] = 9.5;
    EXPECT_EQ(error("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", small}}),
              "subtitle font size out of range: 9.5");
    json sans = good;
    sans["fontFamily"] = "Sans";
    EXPECT_EQ(error("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", sans}}),
              "unknown subtitle font family: \"Sans\"");
    ASSERT_TRUE(
        call("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", good}}).ok);
    // The numbers went in as integers and come back as reals, 48 as 48.0, and the comparison is on
    // the exact text.
    EXPECT_EQ(
        call("get_video_subtitle_appearance", {{"videoId", video}}).body,
        R"({"fontSize":48.0,"bottomPct":0.0,"bgAlpha":0.0,"fontFamily":"mono","showSecondary":false})");
    // A null appearance is a valid argument that removes the stored one. It does not go through
    // the range and font checks above.
    ASSERT_TRUE(
        call("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", nullptr}}).ok);
    EXPECT_EQ(call("get_video_subtitle_appearance", {{"videoId", video}}).body, "null");

    const auto info = call("get_media_info", {{"videoId", video}});
    ASSERT_TRUE(info.ok) << info.body;
    EXPECT_EQ(keys(info.body), (std::vector<std::string>{
                                   "title", "path", "durationSecs", "fileSizeBytes", "createdAt",
                                   "lastOpenedAt", "whisperModel", "mainTrackLang", "kind"}));
    EXPECT_EQ(json::parse(info.body)["lastOpenedAt"], nullptr);
    // An id without a row is an error here, not a null answer.
    EXPECT_EQ(error("get_media_info", {{"videoId", 999}}), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::testing
