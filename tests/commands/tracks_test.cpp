// The alternate-track commands through the headless host: names, positions, promotion and the
// stash of failed translations.

#include "commands/subtitle_fixture.hpp"

namespace vellumora::testing {
namespace {

TEST_F(SubtitleCommands, TracksKeepUniqueNamesAndRefuseWhatCannotBeDone) {
    // The add succeeds three times under one name: a repeated name is made unique, not refused.
    // The first keeps "Deutsch" and the later two get the number of their turn in brackets.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(call("add_subtitle_track", {{"videoId", video},
                                                {"source", "user"},
                                                {"name", "Deutsch"},
                                                {"cues", json::array()},
                                                {"asSecond", false}})
                        .ok);
    }
    const auto tracks = ok("list_subtitle_tracks", {{"videoId", video}});
    ASSERT_EQ(tracks.size(), 3u);
    // Positions count from 1, so the entry at index 0 holds position 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tracks[i]["position"], i + 1);
    EXPECT_EQ(tracks[1]["name"], "Deutsch (2)");
    EXPECT_EQ(tracks[2]["name"], "Deutsch (3)");
    // The order of the keys is part of the check, and it is not alphabetical, so it is read from
    // the raw body.
    EXPECT_EQ(keys(call("list_subtitle_tracks", {{"videoId", video}}).body),
              (std::vector<std::string>{"id", "video_id", "name", "source", "lang", "cues_json",
                                        "position", "created_at", "is_second"}));

    // No name is given here, so the host has to build one from the item's name, the language and
    // the day.
    const auto def =
        ok("add_subtitle_track", {{"videoId", video},
                                  {"source", "main"},
                                  {"lang", "de"},
                                  {"cues", {{{"start", 1}, {"end", 2.5}, {"text", "t"}}}},
                                  {"asSecond", true}});
    // The date takes ten characters and a terminator, which fits in 16. It is formatted in local
    // time, so the name is expected to carry the local day, not the UTC one.
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    EXPECT_EQ(def["name"], std::string("talk.de (original, ") + date + ")");
    // The integer 1 comes back as 1.0, and the keys stand in the order start, end, text: the cues
    // are stored rewritten, not as they were sent.
    EXPECT_EQ(def["cues_json"], R"([{"start":1.0,"end":2.5,"text":"t"}])");
    EXPECT_EQ(def["is_second"], true);

    EXPECT_EQ(error("rename_subtitle_track", {{"trackId", tracks[0]["id"]}, {"name", "  "}}),
              "a track name cannot be blank");
    // Only four tracks have been added by now, so 12 names none of them.
    EXPECT_EQ(error("update_subtitle_track_cues", {{"trackId", 12}, {"cues", json::array()}}),
              "subtitle track 12 no longer exists");
    EXPECT_EQ(error("update_subtitle_track_cues",
                    {{"trackId", def["id"]},
                     {"cues", {{{"start", 1}, {"end", 2}, {"text", "t"}, {"highlights", "x"}}}}}),
              "highlights: payload must be an array");
    EXPECT_EQ(error("add_subtitle_track", {{"videoId", video},
                                           {"source", "user"},
                                           {"cues", {{{"start", 1}, {"end", 2}}}},
                                           {"asSecond", false}}),
              "invalid args `cues` for command `add_subtitle_track`: missing field `text`");
    // This track was added with an empty cue list, and promoting it would leave the item without
    // main subtitles.
    EXPECT_EQ(error("promote_track_to_main", {{"trackId", tracks[0]["id"]}}),
              fmt::format("track {} has no cues; nothing to promote", tracks[0]["id"].get<int>()));
    // An unknown item gives null here, not an error.
    EXPECT_EQ(ok("get_main_track_name", {{"videoId", 999}}), nullptr);

    // Moving the topmost track up is no error; it stays first.
    const auto moved = ok("move_subtitle_track", {{"trackId", tracks[0]["id"]}, {"up", true}});
    EXPECT_EQ(moved[0]["id"], tracks[0]["id"]);
    // Four tracks less one leaves three, and the last now has position 3, so the gap left by the
    // deleted one is closed.
    const auto after = ok("delete_subtitle_track", {{"trackId", tracks[1]["id"]}});
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2]["position"], 3);
    EXPECT_EQ(ok("clear_second_subtitle_track", {{"videoId", video}})[2]["is_second"], false);
}

TEST_F(SubtitleCommands, PromotionSavesPlainMainCuesWithOnlyTheirTimesAndText) {
    cue(0, 1, "old");
    const auto first =
        ok("add_subtitle_track", {{"videoId", video},
                                  {"source", "user"},
                                  {"name", "A"},
                                  {"cues", {{{"start", 5}, {"end", 6}, {"text", "a"}}}},
                                  {"asSecond", false}});
    const auto second =
        ok("add_subtitle_track", {{"videoId", video},
                                  {"source", "user"},
                                  {"name", "B"},
                                  {"cues", {{{"start", 7}, {"end", 8}, {"text", "b"}}}},
                                  {"asSecond", false}});
    // The raw body is kept because the order of its keys is checked before it is parsed.
    const auto body = call("promote_track_to_main", {{"trackId", second["id"]}});
    ASSERT_TRUE(body.ok) << body.body;
    EXPECT_EQ(keys(body.body),
              (std::vector<std::string>{"subtitles", "tracks", "second_track_id"}));
    const auto r = json::parse(body.body);
    // B leaves the list as it becomes the main track, and the old main cues join it at the end, so
    // there are still two.
    ASSERT_EQ(r["tracks"].size(), 2u);
    EXPECT_EQ(r["tracks"][0]["name"], "A");
    // Unlike the cues of an added track, these have their keys in alphabetical order. Anything
    // beyond the three fields would break this exact match.
    EXPECT_EQ(r["tracks"][1]["cues_json"], R"([{"end":1.0,"start":0.0,"text":"old"}])");
    EXPECT_EQ(r["tracks"][1]["position"], 2);
    EXPECT_EQ(r["subtitles"][0]["text"], "b");
    EXPECT_EQ(ok("get_main_track_name", {{"videoId", video}}), "B");
    (void)first;
}

TEST_F(SubtitleCommands, FailedTranslationsAreStashedUnderTheDataFolder) {
    // Each row pairs a language with the tag expected in the file name. Letters and the hyphen
    // stay, the underscore, dots and slash go, and 20 letters are cut to 16. Two accented letters
    // leave nothing, so the word "translation" stands in.
    const struct {
        const char* lang;
        const char* tag;
    } tags[] = {{"pt-BR", "pt-BR"},
                {"\xC3\xA9\xC3\xA9", "translation"},
                {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
                {"en_US", "enUS"},
                {"../x", "x"}};
    for (const auto& t : tags) {
        const std::string path =
            ok("stash_failed_translation",
               {{"videoId", video}, {"lang", t.lang}, {"content", "{\"a\":1}"}});
        const auto name = fs::path(path).filename().string();
        // The closing dot makes the whole tag match, so a tag that was cut too late would fail.
        EXPECT_TRUE(name.starts_with(std::string("talk.") + t.tag + ".")) << name;
        // The exact parent shows that "../x" does not lead out of the folder.
        EXPECT_EQ(fs::path(path).parent_path(), data_dir() / "translations");
        EXPECT_EQ(read_file(path), "{\"a\":1}");
    }
    EXPECT_EQ(
        error("stash_failed_translation", {{"videoId", 999}, {"lang", "de"}, {"content", ""}}),
        "video 999 not found");
}

TEST_F(SubtitleCommands, TheItemsCardsFollowTheLanguageOfItsMainSubtitles) {
    exec("UPDATE videos SET main_track_lang = 'fr' WHERE id = ?1", video);
    exec(
        "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, target_start, target_end, start_ms, end_ms, created_at, lang, lang_source) "
        "VALUES ('c', ?1, 7, 's', 'w', 'w', 0, 1, 0, 1, 1, 'fr', 'video')",
        video);
    // Joins both columns into one string. In SQL a NULL would turn the whole concatenation into
    // NULL, hence the coalesce; an empty result means the card is gone.
    const auto card = [&] {
        return scalar<std::string>(
                   "SELECT coalesce(lang, 'null') || '/' || coalesce(lang_source, 'null') FROM "
                   "vocab_cards WHERE card_id = 'c'")
            .value_or("");
    };
    const auto track =
        ok("add_subtitle_track", {{"videoId", video},
                                  {"source", "translation"},
                                  {"lang", "de"},
                                  {"cues", {{{"start", 0}, {"end", 1}, {"text", "a"}}}},
                                  {"asSecond", false}});
    ASSERT_TRUE(call("promote_track_to_main", {{"trackId", track["id"]}}).ok);
    EXPECT_EQ(card(), "de/video");
    // An import that names no language clears both columns, where the promotion before it moved
    // the card from fr to de.
    ASSERT_TRUE(call("import_subtitles", {{"videoId", video}, {"cues", json::array()}}).ok);
    EXPECT_EQ(card(), "null/null");
}

}  // namespace
}  // namespace vellumora::testing
