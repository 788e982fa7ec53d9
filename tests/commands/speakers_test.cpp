// The speaker library, its pictures and the per-item entities through the headless host, the
// import of labelled subtitles included.

#include "commands/subtitle_fixture.hpp"

namespace vellumora::testing {
namespace {

// Checks speakers at three levels: the library, the picture files and the entities that tie a
// speaker to one video. Speakers are made through commands, and the tests then compare the answers
// with the picture folder and with rows read by SQL. A restart swaps the host while the data
// stays, which shows what was really stored and lets the start-up conversion of old pictures run.
// In the entity test the steps depend on each other, because its counts of moved cues add up from
// one call to the next.
TEST_F(SubtitleCommands, SpeakersAreCreatedWithDefaultsAndSurviveARestart) {
    const auto body = call("create_speaker", {{"input", {{"name", "Anna"}}}});
    ASSERT_TRUE(body.ok) << body.body;
    EXPECT_EQ(keys(body.body),
              (std::vector<std::string>{"id", "name", "role", "hue", "image", "description", "tags",
                                        "media_count", "created_at", "updated_at", "pinned_at"}));
    const auto anna = json::parse(body.body);
    const std::string id = anna["id"];
    EXPECT_TRUE(id.starts_with("s_"));
    // After the two characters of "s_" the id may hold only lower-case hex digits.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(anna["role"], "Speaker");
    EXPECT_EQ(anna["hue"], 200);
    EXPECT_EQ(anna["tags"], "[]");
    EXPECT_EQ(anna["media_count"], 0);
    EXPECT_EQ(anna["pinned_at"], nullptr);
    EXPECT_EQ(anna["created_at"], anna["updated_at"]);

    // A speaker named "Speaker 2" by hand stays in the list after the restart. The similar name
    // that an import brings in further down is hidden, so the name alone does not decide it.
    ASSERT_TRUE(call("create_speaker", {{"input", {{"name", "Speaker 2"}}}}).ok);
    EXPECT_EQ(error("create_speaker", {{"input", {{"role", "x"}}}}),
              "invalid args `input` for command `create_speaker`: missing field `name`");
    // Pinning answers an integer and unpinning answers null, the same null that a new speaker has
    // in pinned_at.
    const auto pinned = ok("set_speaker_pinned", {{"id", id}, {"pinned", true}});
    EXPECT_TRUE(pinned.is_number_integer());
    EXPECT_EQ(ok("set_speaker_pinned", {{"id", id}, {"pinned", false}}), nullptr);

    restart();
    std::set<std::string> names;
    for (const auto& s : ok("list_speakers")) names.insert(s["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"Anna", "Speaker 2"}));
}

TEST_F(SubtitleCommands, PicturesAreFilesNamedByIdAndDigest) {
    const std::string id = ok("create_speaker", {{"input", {{"name", "A"}}}})["id"];
    fs::create_directories(pictures());
    // One old picture belongs to this speaker and one to a speaker whose id merely begins the same
    // way. Clean-up has to match the id together with the underscore; matching the bare id would
    // delete the second file too.
    write_file(pictures() / (id + "_old.jpg"), "old");
    write_file(pictures() / (id + "2_keep.jpg"), "other speaker");
    const auto path = ok("set_speaker_image", {{"speakerId", id}, {"bytes", {97, 98, 99}}});
    // The bytes 97, 98, 99 are "abc", and the name carries the first 16 hex digits of their
    // SHA-256. Other content therefore gets another file name.
    EXPECT_EQ(path, (pictures() / (id + "_ba7816bf8f01cfea.jpg")).string());
    EXPECT_EQ(read_file(path.get<std::string>()), "abc");
    EXPECT_FALSE(fs::exists(pictures() / (id + "_old.jpg")));
    EXPECT_TRUE(fs::exists(pictures() / (id + "2_keep.jpg")));
    EXPECT_EQ(ok("list_speakers")[0]["image"], path);
    // The id becomes part of a file name, so one with path separators is refused.
    EXPECT_EQ(error("set_speaker_image", {{"speakerId", "../../x"}, {"bytes", {1}}}),
              "invalid speaker id");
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
    // Setting a new picture removes the file of the old one, so a speaker does not gather
    // leftovers.
    EXPECT_FALSE(fs::exists(path.get<std::string>()));
    EXPECT_TRUE(fs::exists(updated["image"].get<std::string>()));

    json keep = patch;
    keep["imageOp"] = {{"kind", "keep"}};
    keep["name"] = "A3";
    ASSERT_TRUE(call("update_speaker", {{"id", id}, {"patch", keep}}).ok);
    EXPECT_EQ(ok("list_speakers")[0]["image"], updated["image"]);
    ASSERT_TRUE(call("clear_speaker_image", {{"speakerId", id}}).ok);
    EXPECT_EQ(ok("list_speakers")[0]["image"], nullptr);
    EXPECT_FALSE(fs::exists(updated["image"].get<std::string>()));

    // Pictures kept inside the database move to files at the next start.
    exec("UPDATE speakers SET image = 'data:image/png;base64,aGk=' WHERE id = ?1", id);
    // The attachment gives media_entities a row, so that the next statement has a picture to
    // overwrite and the restart has one to clear.
    ASSERT_TRUE(call("attach_speaker_to_media", {{"videoId", video}, {"speakerId", id}}).ok);
    exec("UPDATE media_entities SET image = 'x'");
    restart();
    // The converted file is named by the id alone, without a digest, and takes its extension from
    // the image/png of the data URL.
    EXPECT_EQ(read_file(pictures() / (id + ".png")), "hi");
    EXPECT_EQ(ok("list_speakers")[0]["image"], (pictures() / (id + ".png")).string());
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
    // Attaching the same speaker again returns the existing entity and adds no second row.
    const auto again = ok("attach_speaker_to_media", {{"videoId", video}, {"speakerId", anna}});
    EXPECT_EQ(again["id"], entity["id"]);
    EXPECT_EQ(ok("list_entities", {{"videoId", video}}).size(), 1u);
    EXPECT_EQ(ok("list_speakers")[0]["media_count"], 1);

    // Ids made here begin with "e_", so no entity "e" exists. The equality check must come before
    // the lookup for this message to appear.
    EXPECT_EQ(error("merge_entities", {{"videoId", video}, {"sourceId", "e"}, {"targetId", "e"}}),
              "source and target are the same speaker");
    const auto other = add_video("/talks/other.mp4");
    const auto foreign = ok("attach_speaker_to_media", {{"videoId", other}, {"speakerId", anna}});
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
    // Labels are trimmed before they are matched: " Speaker 3 " and "Speaker 3" share one entity.
    EXPECT_EQ(imported[0]["entity_id"], imported[2]["entity_id"]);
    const auto cast = ok("list_entities", {{"videoId", video}});
    ASSERT_EQ(cast.size(), 3u);
    EXPECT_EQ(cast[1]["name"], "Speaker 3");
    // The automatic speaker gets the default role although its label said "Narrator". Bea, a named
    // speaker, keeps the role from the label.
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
    // Trimmed, the name is unchanged, so the new role and hue alone do not bring the speaker into
    // the library.
    ASSERT_TRUE(call("update_entity", {{"id", cast[1]["id"]}, {"patch", patch}}).ok);
    EXPECT_EQ(library_names(), (std::set<std::string>{"Anna", "Bea"}));
    json renamed = patch;
    renamed["name"] = "Anna B";
    ASSERT_TRUE(call("update_entity", {{"id", cast[1]["id"]}, {"patch", renamed}}).ok);
    EXPECT_EQ(library_names(), (std::set<std::string>{"Anna", "Anna B", "Bea"}));

    const auto cue_id = imported[0]["id"];
    EXPECT_EQ(error("set_subtitle_entity", {{"subtitleId", cue_id}, {"entityId", foreign["id"]}}),
              fmt::format("entity_id '{}' does not belong to video {}",
                          foreign["id"].get<std::string>(), video));
    // Two of the three imported cues carry "Speaker 3". They move to Bea, who then has three, and
    // that is the number the merge below answers.
    EXPECT_EQ(ok("reassign_entity_cues",
                 {{"videoId", video}, {"sourceId", cast[1]["id"]}, {"targetId", cast[2]["id"]}}),
              2);
    EXPECT_EQ(ok("merge_entities",
                 {{"videoId", video}, {"sourceId", cast[2]["id"]}, {"targetId", entity["id"]}}),
              3);
    ASSERT_TRUE(call("detach_entity", {{"videoId", video}, {"entityId", entity["id"]}}).ok);
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["entity_id"], nullptr);
    // Detaching took the speaker off the first video only; the entity on the other one is still
    // there.
    const auto media = ok("get_speaker_media", {{"speakerId", anna}});
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["video_id"], other);

    const auto empty = ok("import_subtitles",
                          {{"videoId", video}, {"cues", json::array()}, {"sourceTitle", "Deck"}});
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(
        scalar<std::int64_t>("SELECT quillmere_import_cue_count FROM videos WHERE id = ?1", video),
        0);
}

}  // namespace
}  // namespace vellumora::testing
