// The subtitle, track, section, speaker and entity commands through the headless host, on a real
// database file, with the JSON the page receives.

#include <ctime>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Runs the commands of the subtitle page against a host with a real database and compares the JSON
// they answer, down to key order and number form. The fixture adds one video row before a test and
// offers two ways in: commands, as the page would send them, and direct SQL for states the
// commands do not make or show. Tests mostly pair a change with a read of the same data, since an
// answer alone does not prove what was stored. Restarting replaces the host and keeps the data
// folder, so that start-up work can be checked as well.
class SubtitleCommands : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The file name matters later: "talk" turns up in default track names and in the names of
        // stashed translations.
        video = add_video("/talks/talk.mp4");
    }
    // Adds only a row; nothing is put at the path. Taking the highest id as the new one relies on
    // no other insert running in between. The optional can be dereferenced because MAX over a
    // table with a row is not NULL.
    std::int64_t add_video(const std::string& path) {
        exec("INSERT INTO videos (path, title) VALUES (?1, 'T')", path);
        return *scalar<std::int64_t>("SELECT MAX(id) FROM videos");
    }
    // An empty result stands for NULL as well as for a failed query, but a failure is also
    // recorded as a test failure. The checks are non-fatal because the function returns a value.
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        EXPECT_TRUE(conn);
        auto r = (*conn)->query_scalar<T>(sql, args...);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::nullopt;
    }
    // A fatal failure here ends the helper only. The calling test is marked as failed but carries
    // on with its next line.
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text();
    }
    // The keys of an answered object, or of the first element of an answered array, in the
    // order they were written.
    static std::vector<std::string> keys(const std::string& body) {
        // The ordered type is needed because plain nlohmann::json sorts its keys, which would hide
        // the order they were written in. An empty array makes at(0) throw, and the test fails.
        auto parsed = ordered_json::parse(body);
        const auto& object = parsed.is_array() ? parsed.at(0) : parsed;
        std::vector<std::string> out;
        for (auto& [k, v] : object.items()) out.push_back(k);
        return out;
    }
    // Makes a main cue with the times in seconds and returns the id of its row.
    std::int64_t cue(double start, double end, const std::string& text) {
        return ok("create_subtitle", {{"videoId", video},
                                      {"startTime", start},
                                      {"endTime", end},
                                      {"text", text},
                                      {"entityId", ""}})["id"];
    }
    void restart() {
        // The old host goes first, so that two hosts are not open on one data folder at the same
        // time.
        host.reset();
        host = std::make_unique<host::Host>(host::HostOptions{});
        ASSERT_TRUE(host->setup());
    }
    // The path is only computed. A test that puts its own files there must create the folder
    // first.
    fs::path pictures() { return data_dir() / "speaker_images"; }
    std::int64_t video = 0;
};

TEST_F(SubtitleCommands, CueEditingAnswersTheRecordsThePageShows) {
    const auto id = cue(0, 3, "one two three");
    const auto split = call("split_subtitle", {{"subtitleId", id}, {"splitTime", 1.5}});
    ASSERT_TRUE(split.ok) << split.body;
    const auto pair = json::parse(split.body);
    const auto cues = ok("get_subtitles", {{"videoId", video}});
    ASSERT_EQ(cues.size(), 2u);
    // The left half keeps the id of the cue that was split, and the right half is a new row.
    // Splitting 0 to 3 at 1.5 puts two of the three words on the left.
    EXPECT_EQ(pair, json::array({id, cues[1]["id"]}));
    EXPECT_EQ(cues[0]["text"], "one two");
    EXPECT_EQ(cues[0]["end_time"], 1.5);
    EXPECT_EQ(cues[1]["text"], "three");
    EXPECT_EQ(cues[1]["start_time"], 1.5);
    EXPECT_EQ(keys(call("get_subtitles", {{"videoId", video}}).body),
              (std::vector<std::string>{"id", "video_id", "start_time", "end_time", "text",
                                        "speaker", "is_edited", "note", "marker_color", "entity_id",
                                        "text_secondary", "highlights"}));

    // A split time outside the cue is moved inside it, not refused: 9 lies before the start at 10
    // and becomes 10.05. A null leftText is accepted too. The cue is at index 2 because the two
    // halves from above start earlier.
    const auto far = cue(10, 12, "x y");
    const auto at =
        ok("split_subtitle", {{"subtitleId", far}, {"splitTime", 9}, {"leftText", nullptr}});
    EXPECT_NEAR(ok("get_subtitles", {{"videoId", video}})[2]["end_time"].get<double>(), 10.05,
                1e-9);
    (void)at;

    const auto a = cue(20, 22, "a"), b = cue(22, 24, ""), c = cue(24, 25, " b ");
    // The ids are sent out of order, yet the cue that starts first survives. Its text becomes "a
    // b": the blank cue adds nothing, not even a second space, and " b " is trimmed. Its time runs
    // from the first start, 20, to the last end, 25.
    EXPECT_EQ(ok("merge_subtitles", {{"subtitleIds", {c, a, b}}}), a);
    EXPECT_EQ(error("merge_subtitles", {{"subtitleIds", {a}}}),
              "merge requires at least 2 subtitles");
    // A cue of another video is needed to show that a merge does not reach across videos. Its row
    // is written by SQL because the cue helper is tied to the fixture's video.
    const auto other = add_video("/talks/other.mp4");
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0, 1, 'o')",
         other);
    const auto foreign = *scalar<std::int64_t>("SELECT MAX(id) FROM subtitles");
    EXPECT_EQ(error("merge_subtitles", {{"subtitleIds", {a, foreign}}}),
              "merge requires subtitles of one video");
    const auto merged = ok("get_subtitles", {{"videoId", video}}).back();
    EXPECT_EQ(merged["text"], "a b");
    EXPECT_EQ(merged["start_time"], 20.0);
    EXPECT_EQ(merged["end_time"], 25.0);

    // A number sent as a string is refused, not converted, and the message names the argument, the
    // command and the type wanted.
    EXPECT_EQ(error("split_subtitle", {{"subtitleId", id}, {"splitTime", "1"}}),
              "invalid args `splitTime` for command `split_subtitle`: invalid type: string \"1\", "
              "expected f64");
    EXPECT_EQ(ok("count_vocab_cards_for_subtitles", {{"subtitleIds", json::array()}}), 0);
    // The card points at the cue that is about to be deleted. It has to outlive the cue and keep
    // its subtitle_id, or the count below would be 0 instead of 1; the unknown id 999 adds nothing
    // to it.
    exec(
        "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, target_start, target_end, start_ms, end_ms, created_at) VALUES ('c', ?1, "
        "?2, 's', 'w', 'w', 0, 1, 0, 1, 0)",
        video, id);
    ASSERT_TRUE(call("delete_subtitles_batch", {{"subtitleIds", {id}}}).ok);
    EXPECT_EQ(ok("count_vocab_cards_for_subtitles", {{"subtitleIds", {id, 999}}}), 1);
}

TEST_F(SubtitleCommands, HighlightsAreCheckedThenStoredByteForByte) {
    const auto id = cue(0, 1, "word");
    const std::string one = R"({"exact":"w","prefix":"","suffix":"","color":"#000000"})";
    std::string many = "[";
    // Twenty-one copies, one above the cap, with a comma before each but the first. The strokes
    // are valid in themselves, so only their number can be the reason for the refusal.
    for (int i = 0; i < 21; ++i) many += (i ? "," : "") + one;
    many += "]";
    const struct {
        std::string text;
        const char* error;
    } refused[] = {
        {many, "highlights: 21 strokes exceeds the cap of 20"},
        {R"([{"exact":"w","prefix":"","suffix":"","color":"#fff"}])",
         "highlights: `#fff` is not a #rrggbb color"},
        {R"([{"exact":"w","prefix":"","suffix":""}])",
         "highlights: a stroke needs `color`, `textColor`, or both"},
    };
    // The highlights argument is a string holding JSON, not an array, so the checks work on text
    // that the command parses itself.
    for (const auto& r : refused) {
        EXPECT_EQ(error("update_subtitle_highlights", {{"subtitleId", id}, {"highlights", r.text}}),
                  r.error);
    }
    // None of the refused texts may have left anything behind.
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["highlights"], "[]");
    // Odd spacing, unusual key order, mixed-case hex digits and an unknown key: parsing this and
    // writing it out again would change it. It also shows that textColor is enough without color.
    const std::string kept =
        R"([ {"suffix":"", "exact":"w","prefix":"", "textColor":"#AbCdEf", "mine": {"x":1}} ])";
    ASSERT_TRUE(call("update_subtitle_highlights", {{"subtitleId", id}, {"highlights", kept}}).ok);
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["highlights"], kept);
}

TEST_F(SubtitleCommands, TracksKeepUniqueNamesAndRefuseWhatCannotBeDone) {
    // The same name three times is no error. The later tracks get a number, "Deutsch (2)" and
    // "Deutsch (3)", and the positions count from 1.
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
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tracks[i]["position"], i + 1);
    EXPECT_EQ(tracks[1]["name"], "Deutsch (2)");
    EXPECT_EQ(tracks[2]["name"], "Deutsch (3)");
    EXPECT_EQ(keys(call("list_subtitle_tracks", {{"videoId", video}}).body),
              (std::vector<std::string>{"id", "video_id", "name", "source", "lang", "cues_json",
                                        "position", "created_at", "is_second"}));

    // No name is given here, so a default is built from the file name, the language and the day.
    const auto def =
        ok("add_subtitle_track", {{"videoId", video},
                                  {"source", "main"},
                                  {"lang", "de"},
                                  {"cues", {{{"start", 1}, {"end", 2.5}, {"text", "t"}}}},
                                  {"asSecond", true}});
    char date[16];
    const std::time_t now = std::time(nullptr);
    // The date in the name is the local one, not UTC. Ten characters and the closing zero fit the
    // buffer.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    EXPECT_EQ(def["name"], std::string("talk.de (original, ") + date + ")");
    // The cues are written anew, not copied: the integer 1 comes back as 1.0, with the keys in the
    // order start, end, text.
    EXPECT_EQ(def["cues_json"], R"([{"start":1.0,"end":2.5,"text":"t"}])");
    EXPECT_EQ(def["is_second"], true);

    EXPECT_EQ(error("rename_subtitle_track", {{"trackId", tracks[0]["id"]}, {"name", "  "}}),
              "a track name cannot be blank");
    EXPECT_EQ(error("update_subtitle_track_cues", {{"trackId", 12}, {"cues", json::array()}}),
              "subtitle track 12 no longer exists");
    // Track cues carry highlights as an array, unlike the command for main cues, which takes them
    // as a string.
    EXPECT_EQ(error("update_subtitle_track_cues",
                    {{"trackId", def["id"]},
                     {"cues", {{{"start", 1}, {"end", 2}, {"text", "t"}, {"highlights", "x"}}}}}),
              "highlights: payload must be an array");
    EXPECT_EQ(error("add_subtitle_track", {{"videoId", video},
                                           {"source", "user"},
                                           {"cues", {{{"start", 1}, {"end", 2}}}},
                                           {"asSecond", false}}),
              "invalid args `cues` for command `add_subtitle_track`: missing field `text`");
    // An empty track may exist but may not become the main one, since that would leave the video
    // without cues.
    EXPECT_EQ(error("promote_track_to_main", {{"trackId", tracks[0]["id"]}}),
              fmt::format("track {} has no cues; nothing to promote", tracks[0]["id"].get<int>()));
    // An unknown video has no main track name, and that is answered with null and not with an
    // error.
    EXPECT_EQ(ok("get_main_track_name", {{"videoId", 999}}), nullptr);

    // Moving the first track up changes nothing and still succeeds with the list.
    const auto moved = ok("move_subtitle_track", {{"trackId", tracks[0]["id"]}, {"up", true}});
    EXPECT_EQ(moved[0]["id"], tracks[0]["id"]);
    // Of four tracks three remain, and the gap is closed: the last one moves from position 4 to 3.
    // It is the track marked as second, which is why the next check looks at index 2.
    const auto after = ok("delete_subtitle_track", {{"trackId", tracks[1]["id"]}});
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2]["position"], 3);
    EXPECT_EQ(ok("clear_second_subtitle_track", {{"videoId", video}})[2]["is_second"], false);
}

// Promotion is a swap. The chosen track leaves the list and its cues become the main ones, while
// the old main cues are saved as a new track at the end. With A and B in the list and B promoted,
// A stays at position 1 and the old cues take position 2. The main track takes over the name B.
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
    const auto body = call("promote_track_to_main", {{"trackId", second["id"]}});
    ASSERT_TRUE(body.ok) << body.body;
    EXPECT_EQ(keys(body.body),
              (std::vector<std::string>{"subtitles", "tracks", "second_track_id"}));
    const auto r = json::parse(body.body);
    ASSERT_EQ(r["tracks"].size(), 2u);
    EXPECT_EQ(r["tracks"][0]["name"], "A");
    // The saved cues have their keys in the order end, start, text, unlike the cues of an added
    // track. The comparison is on text, so this order counts.
    EXPECT_EQ(r["tracks"][1]["cues_json"], R"([{"end":1.0,"start":0.0,"text":"old"}])");
    EXPECT_EQ(r["tracks"][1]["position"], 2);
    EXPECT_EQ(r["subtitles"][0]["text"], "b");
    EXPECT_EQ(ok("get_main_track_name", {{"videoId", video}}), "B");
    (void)first;
}

TEST_F(SubtitleCommands, SpeakersAreCreatedWithDefaultsAndSurviveARestart) {
    const auto body = call("create_speaker", {{"input", {{"name", "Anna"}}}});
    ASSERT_TRUE(body.ok) << body.body;
    EXPECT_EQ(keys(body.body),
              (std::vector<std::string>{"id", "name", "role", "hue", "image", "description", "tags",
                                        "media_count", "created_at", "updated_at", "pinned_at"}));
    const auto anna = json::parse(body.body);
    const std::string id = anna["id"];
    EXPECT_TRUE(id.starts_with("s_"));
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(anna["role"], "Speaker");
    EXPECT_EQ(anna["hue"], 200);
    EXPECT_EQ(anna["tags"], "[]");
    EXPECT_EQ(anna["media_count"], 0);
    EXPECT_EQ(anna["pinned_at"], nullptr);
    // A new speaker has not been changed yet, so both times are equal.
    EXPECT_EQ(anna["created_at"], anna["updated_at"]);

    ASSERT_TRUE(call("create_speaker", {{"input", {{"name", "Speaker 2"}}}}).ok);
    // Only the name is required; the role, hue and tags checked above are filled in when they are
    // left out.
    EXPECT_EQ(error("create_speaker", {{"input", {{"role", "x"}}}}),
              "invalid args `input` for command `create_speaker`: missing field `name`");
    const auto pinned = ok("set_speaker_pinned", {{"id", id}, {"pinned", true}});
    EXPECT_TRUE(pinned.is_number_integer());
    EXPECT_EQ(ok("set_speaker_pinned", {{"id", id}, {"pinned", false}}), nullptr);

    restart();
    // A set is used, so the test does not depend on the order of the list.
    std::set<std::string> names;
    for (const auto& s : ok("list_speakers")) names.insert(s["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"Anna", "Speaker 2"}));
}

TEST_F(SubtitleCommands, PicturesAreFilesNamedByIdAndDigest) {
    const std::string id = ok("create_speaker", {{"input", {{"name", "A"}}}})["id"];
    fs::create_directories(pictures());
    write_file(pictures() / (id + "_old.jpg"), "old");
    // The digit straight after the id makes this another speaker's file. It must survive when the
    // old picture of this speaker is cleared away.
    write_file(pictures() / (id + "2_keep.jpg"), "other speaker");
    const auto path = ok("set_speaker_image", {{"speakerId", id}, {"bytes", {97, 98, 99}}});
    EXPECT_EQ(path, (pictures() / (id + "_ba7816bf8f01cfea.jpg")).string());
    EXPECT_EQ(read_file(path.get<std::string>()), "abc");
    EXPECT_FALSE(fs::exists(pictures() / (id + "_old.jpg")));
    EXPECT_TRUE(fs::exists(pictures() / (id + "2_keep.jpg")));
    EXPECT_EQ(ok("list_speakers")[0]["image"], path);
    EXPECT_EQ(error("set_speaker_image", {{"speakerId", "../../x"}, {"bytes", {1}}}),
              "invalid speaker id");
    // The bytes travel as an array of numbers, and 255 is the highest that fits a u8.
    EXPECT_EQ(error("set_speaker_image", {{"speakerId", id}, {"bytes", {256}}}),
              "invalid args `bytes` for command `set_speaker_image`: invalid value: integer `256`, "
              "expected u8");

    const json patch = {{"name", "A2"},       {"role", "Host"},
                        {"hue", 10},          {"imageOp", {{"kind", "set"}, {"bytes", {1, 2}}}},
                        {"description", "d"}, {"tags", "[\"x\"]"}};
    ASSERT_TRUE(call("update_speaker", {{"id", id}, {"patch", patch}}).ok);
    const auto updated = ok("list_speakers")[0];
    EXPECT_EQ(updated["name"], "A2");
    ASSERT_TRUE(updated["image"].is_string());
    EXPECT_FALSE(fs::exists(path.get<std::string>()));
    EXPECT_TRUE(fs::exists(updated["image"].get<std::string>()));

    // The patch sends the other fields along unchanged. With "keep" the picture path must stay the
    // same while the name changes.
    json keep = patch;
    keep["imageOp"] = {{"kind", "keep"}};
    keep["name"] = "A3";
    ASSERT_TRUE(call("update_speaker", {{"id", id}, {"patch", keep}}).ok);
    EXPECT_EQ(ok("list_speakers")[0]["image"], updated["image"]);
    ASSERT_TRUE(call("clear_speaker_image", {{"speakerId", id}}).ok);
    EXPECT_EQ(ok("list_speakers")[0]["image"], nullptr);
    // Clearing a picture deletes the file as well as the reference in the row.
    EXPECT_FALSE(fs::exists(updated["image"].get<std::string>()));

    // Pictures kept inside the database move to files at the next start.
    exec("UPDATE speakers SET image = 'data:image/png;base64,aGk=' WHERE id = ?1", id);
    ASSERT_TRUE(call("attach_speaker_to_media", {{"videoId", video}, {"speakerId", id}}).ok);
    exec("UPDATE media_entities SET image = 'x'");
    restart();
    EXPECT_EQ(read_file(pictures() / (id + ".png")), "hi");
    EXPECT_EQ(ok("list_speakers")[0]["image"], (pictures() / (id + ".png")).string());
    // Only one entity exists, so a count of 1 means that its overwritten picture was emptied at
    // the start and not turned into a file.
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM media_entities WHERE image IS NULL"), 1);

    ASSERT_TRUE(call("delete_speaker", {{"id", id}}).ok);
    EXPECT_FALSE(fs::exists(pictures() / (id + ".png")));
    EXPECT_TRUE(ok("list_speakers").empty());
}

TEST_F(SubtitleCommands, EntitiesOfAnItem) {
    const std::string anna =
        ok("create_speaker", {{"input", {{"name", "Anna"}, {"hue", 30}}}})["id"];
    const auto body = call("attach_speaker_to_media", {{"videoId", video}, {"speakerId", anna}});
    ASSERT_TRUE(body.ok) << body.body;
    EXPECT_EQ(keys(body.body),
              (std::vector<std::string>{"id", "speaker_id", "video_id", "name", "role", "hue",
                                        "image", "description", "tags"}));
    const auto entity = json::parse(body.body);
    EXPECT_TRUE(entity["id"].get<std::string>().starts_with("e_"));
    EXPECT_EQ(entity["hue"], 30);
    const auto again = ok("attach_speaker_to_media", {{"videoId", video}, {"speakerId", anna}});
    EXPECT_EQ(again["id"], entity["id"]);
    EXPECT_EQ(ok("list_entities", {{"videoId", video}}).size(), 1u);
    // The library speaker counts the video it has been attached to; before the first attachment
    // the count is 0.
    EXPECT_EQ(ok("list_speakers")[0]["media_count"], 1);

    EXPECT_EQ(error("merge_entities", {{"videoId", video}, {"sourceId", "e"}, {"targetId", "e"}}),
              "source and target are the same speaker");
    const auto other = add_video("/talks/other.mp4");
    const auto foreign = ok("attach_speaker_to_media", {{"videoId", other}, {"speakerId", anna}});
    // Both entities come from the same speaker, yet the merge is refused, because the source has
    // to belong to the video named in the call.
    EXPECT_EQ(error("merge_entities",
                    {{"videoId", video}, {"sourceId", foreign["id"]}, {"targetId", entity["id"]}}),
              fmt::format("entity {} not in video {}", foreign["id"].get<std::string>(), video));

    // Importing labels: an automatic speaker for "Speaker 3", a library speaker for Anna.
    const auto imported =
        ok("import_subtitles",
           {{"videoId", video},
            {"cues",
             {{{"start", 0},
               {"end", 1},
               {"text", "a"},
               {"speaker_name", " Speaker 3 "},
               {"speaker_role", "Narrator"}},
              {{"start", 1},
               {"end", 2},
               {"text", "b"},
               {"speaker_name", "Bea"},
               {"speaker_role", "Narrator"}},
              {{"start", 2}, {"end", 3}, {"text", "c"}, {"speaker_name", "Speaker 3"}}}}});
    ASSERT_EQ(imported.size(), 3u);
    // Cues 0 and 2 must meet in one entity although only one of their labels has blanks around it.
    EXPECT_EQ(imported[0]["entity_id"], imported[2]["entity_id"]);
    const auto cast = ok("list_entities", {{"videoId", video}});
    // Anna from the attachment, then "Speaker 3" and Bea in the order the cues first name them.
    // The code below relies on these indexes.
    ASSERT_EQ(cast.size(), 3u);
    EXPECT_EQ(cast[1]["name"], "Speaker 3");
    EXPECT_EQ(cast[1]["role"], "Speaker");
    EXPECT_EQ(cast[2]["role"], "Narrator");
    const auto library_names = [&] {
        std::set<std::string> names;
        for (const auto& s : ok("list_speakers")) names.insert(s["name"]);
        return names;
    };
    // The automatic speaker is not listed.
    EXPECT_EQ(library_names(), (std::set<std::string>{"Anna", "Bea"}));

    // Renaming the automatic speaker's entity brings it into the library.
    const json patch = {{"name", " Speaker 3 "},         {"role", "Host"},    {"hue", 5},
                        {"imageOp", {{"kind", "keep"}}}, {"description", ""}, {"tags", "[]"}};
    ASSERT_TRUE(call("update_entity", {{"id", cast[1]["id"]}, {"patch", patch}}).ok);
    EXPECT_EQ(library_names(), (std::set<std::string>{"Anna", "Bea"}));
    json renamed = patch;
    renamed["name"] = "Anna B";
    // A real change of name is what turns an automatic speaker into a listed one; the same patch
    // with the old name did not.
    ASSERT_TRUE(call("update_entity", {{"id", cast[1]["id"]}, {"patch", renamed}}).ok);
    EXPECT_EQ(library_names(), (std::set<std::string>{"Anna", "Anna B", "Bea"}));

    const auto cue_id = imported[0]["id"];
    EXPECT_EQ(error("set_subtitle_entity", {{"subtitleId", cue_id}, {"entityId", foreign["id"]}}),
              fmt::format("entity_id '{}' does not belong to video {}",
                          foreign["id"].get<std::string>(), video));
    EXPECT_EQ(ok("reassign_entity_cues",
                 {{"videoId", video}, {"sourceId", cast[1]["id"]}, {"targetId", cast[2]["id"]}}),
              2);
    // Bea had one cue of her own and took over two from "Speaker 3", so the merge into Anna's
    // entity moves three.
    EXPECT_EQ(ok("merge_entities",
                 {{"videoId", video}, {"sourceId", cast[2]["id"]}, {"targetId", entity["id"]}}),
              3);
    ASSERT_TRUE(call("detach_entity", {{"videoId", video}, {"entityId", entity["id"]}}).ok);
    // The cues stay when their entity is detached and merely lose their speaker.
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["entity_id"], nullptr);
    const auto media = ok("get_speaker_media", {{"speakerId", anna}});
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["video_id"], other);

    const auto empty = ok("import_subtitles",
                          {{"videoId", video}, {"cues", json::array()}, {"sourceTitle", "Deck"}});
    EXPECT_TRUE(empty.empty());
    // An empty import is a success, and the count is a stored 0: had the column been NULL, scalar
    // would return an empty optional, which does not equal 0.
    EXPECT_EQ(
        scalar<std::int64_t>("SELECT quillmere_import_cue_count FROM videos WHERE id = ?1", video),
        0);
}

TEST_F(SubtitleCommands, SectionsAppearanceAndMediaInfo) {
    const auto body = call(
        "set_video_sections",
        {{"videoId", video},
         {"sections",
          {{{"startMs", 60000}, {"title", "Part 2"}}, {{"startMs", 0}, {"title", " Intro "}}}}});
    ASSERT_TRUE(body.ok) << body.body;
    const auto sections = json::parse(body.body);
    // Index 0 holds the section that was sent second, since the answer is ordered by start time.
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
    json small = good;
    // The message repeats the refused value as it was sent, 9.5, so it is not rounded to a whole
    // size first.
    small["fontSize"] = 9.5;
    EXPECT_EQ(error("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", small}}),
              "subtitle font size out of range: 9.5");
    json sans = good;
    sans["fontFamily"] = "Sans";
    EXPECT_EQ(error("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", sans}}),
              "unknown subtitle font family: \"Sans\"");
    ASSERT_TRUE(
        call("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", good}}).ok);
    EXPECT_EQ(
        call("get_video_subtitle_appearance", {{"videoId", video}}).body,
        R"({"fontSize":48.0,"bottomPct":0.0,"bgAlpha":0.0,"fontFamily":"mono","showSecondary":false})");
    ASSERT_TRUE(
        call("set_video_subtitle_appearance", {{"videoId", video}, {"appearance", nullptr}}).ok);
    // Without a stored appearance the answer is null; no default values are filled in.
    EXPECT_EQ(call("get_video_subtitle_appearance", {{"videoId", video}}).body, "null");

    const auto info = call("get_media_info", {{"videoId", video}});
    ASSERT_TRUE(info.ok) << info.body;
    EXPECT_EQ(keys(info.body), (std::vector<std::string>{
                                   "title", "path", "durationSecs", "fileSizeBytes", "createdAt",
                                   "lastOpenedAt", "whisperModel", "mainTrackLang", "kind"}));
    // The video's row was inserted with a path and a title only, so it has not been opened yet.
    EXPECT_EQ(json::parse(info.body)["lastOpenedAt"], nullptr);
    EXPECT_EQ(error("get_media_info", {{"videoId", 999}}), "Query returned no rows");
}

TEST_F(SubtitleCommands, WordsAndStashedTranslations) {
    // The confidence goes in as the double nearest to 0.1f, which is slightly more than 0.1. The
    // answer must still print 0.1, so the value has to be written with the precision of a float.
    exec(
        "INSERT INTO words (video_id, start_time, end_time, text, confidence) VALUES (?1, 1063, "
        "1500, 'w', ?2)",
        video, static_cast<double>(0.1f));
    const auto body = call("list_words", {{"videoId", video}});
    ASSERT_TRUE(body.ok);
    EXPECT_EQ(body.body,
              fmt::format(R"([{{"id":1,"video_id":{},"start_time":1063,"end_time":1500,)"
                          R"("text":"w","speaker":null,"confidence":0.1,"prosody_json":null}}])",
                          video));
    // Word times are whole milliseconds. The command does not compare them: a start of 2000 with
    // an end of 100 is accepted.
    ASSERT_TRUE(call("update_word_timing", {{"wordId", 1}, {"startMs", 2000}, {"endMs", 100}}).ok);
    EXPECT_EQ(ok("list_words", {{"videoId", video}})[0]["start_time"], 2000);
    ASSERT_TRUE(call("delete_word", {{"wordId", 1}}).ok);
    // Deleting a word twice is an error the second time, since the row is gone.
    EXPECT_EQ(error("delete_word", {{"wordId", 1}}), "Query returned no rows");

    // Pairs of a requested language and the tag that ends up in the file name. Hyphens stay, while
    // underscores, dots and slashes are dropped. The 20 letters are cut to 16, and where nothing
    // usable is left the word "translation" steps in.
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
        // Only the start of the name is checked, up to the dot after the tag.
        EXPECT_TRUE(name.starts_with(std::string("talk.") + t.tag + ".")) << name;
        // The file must stay in the translations folder whatever the language says, "../x"
        // included.
        EXPECT_EQ(fs::path(path).parent_path(), data_dir() / "translations");
        EXPECT_EQ(read_file(path), "{\"a\":1}");
    }
    EXPECT_EQ(
        error("stash_failed_translation", {{"videoId", 999}, {"lang", "de"}, {"content", ""}}),
        "video 999 not found");
}

}  // namespace
}  // namespace vellumora::testing
