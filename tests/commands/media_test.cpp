// The media library's commands through the headless host, on a real database file and real
// media made by ffmpeg.

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "subtitles/srt.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Adds to MediaTest direct SQL on the same pool the commands use and a reader for JSON key order.
// The tests run a command through call, ok or error, then check its effect by a second command, by
// scalar, or on disk. Literal ids such as 1 and 2 hold because a test starts with no items and ids
// are given in the order of opening.
class MediaCommands : public MediaTest {
  protected:
    // Looks behind the commands at what their JSON leaves out, such as file_size_bytes. The args
    // fill ?1, ?2 and so on in order. The result is an optional, so comparing it with a plain
    // value also fails when there is no value, while dereferencing it is for queries that must
    // find a row.
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return testing::pool_scalar<T>(pool(), sql, args...);
    }
    // Changes rows without going through a command, for states the tests reach no other way, such
    // as an item whose derived-file columns name arbitrary paths.
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        testing::pool_exec(pool(), sql, args...);
    }
    // Needs the raw answer text: ordered_json keeps keys as they were written, while the plain
    // json that ok returns sorts them by name. The text must be exactly one JSON object, since a
    // stray bracket or a cut-off end makes parse throw and fails the test.
    std::vector<std::string> keys_of(const std::string& body_object) {
        std::vector<std::string> keys;
        const auto parsed = nlohmann::ordered_json::parse(body_object);
        for (auto& [k, v] : parsed.items()) keys.push_back(k);
        return keys;
    }
};

TEST_F(MediaCommands, OpenVideoCreatesTheItemAndReportsMissingMedia) {
    const auto lesson = make_media("Lesson 3.mkv");
    auto first = call("open_video", {{"videoPath", lesson.string()}});
    ASSERT_TRUE(first.ok) << first.body;
    // Comparing the whole body pins the id, the empty cue list and the two last members, and also
    // that there is no fifth member when no subtitle file was given.
    EXPECT_EQ(first.body, "[1,[],null,false]");

    auto all = ok("get_all_videos");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["title"], "Lesson 3");
    EXPECT_EQ(all[0]["media_missing"], false);
    EXPECT_EQ(all[0]["labels"], json::array());
    ASSERT_TRUE(all[0]["duration_secs"].is_number());
    // The length is probed from a real encoded file, so it may miss one second by a frame or some
    // container rounding; 0.2 allows for that.
    EXPECT_NEAR(all[0]["duration_secs"].get<double>(), 1.0, 0.2);
    EXPECT_EQ(scalar<std::int64_t>("SELECT file_size_bytes FROM videos WHERE id = 1"),
              static_cast<std::int64_t>(std::filesystem::file_size(lesson)));
    const auto opened_at = all[0]["last_opened_at"].get<std::int64_t>();

    std::filesystem::remove(lesson);
    // The item stays in the library when its file is gone, and the error carries its id after the
    // colon. An explicit null srtPath counts here as no subtitle file, like leaving the argument
    // out above.
    EXPECT_EQ(error("open_video", {{"videoPath", lesson.string()}, {"srtPath", nullptr}}),
              "MEDIA_MISSING:1");
    const auto again = ok("get_video_by_id", {{"videoId", 1}});
    EXPECT_EQ(again["media_missing"], true);
    // Equality is allowed because both opens may fall on the same clock tick; the time must just
    // not go back.
    EXPECT_GE(again["last_opened_at"].get<std::int64_t>(), opened_at);
}

TEST_F(MediaCommands, OpenVideoWithSubtitleFile) {
    const auto clip = make_media("clip.mkv");
    // The blocks stand in the order 2, 1, 3 and must come back as 1, 2, 3, starting at 0.5, 2 and
    // 4 seconds. Number and start time agree here, so the test does not tell which of them sorts.
    // The quotes and the \x01 are there because JSON has to escape them.
    const auto srt = make_file("clip.srt",
                               "2\n00:00:02,000 --> 00:00:03,000\nSecond\n\n"
                               "1\n00:00:00,500 --> 00:00:01,500\nFirst \"one\"\n\n"
                               "3\n00:00:04,000 --> 00:00:05,000\nThird\x01\n");
    auto opened = ok("open_video", {{"videoPath", clip.string()}, {"srtPath", srt.string()}});
    ASSERT_EQ(opened.size(), 4u);
    const auto& cues = opened[1];
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0]["text"], "First \"one\"");
    EXPECT_EQ(cues[1]["text"], "Second");
    EXPECT_EQ(cues[2]["text"], "Third\x01");
    EXPECT_EQ(cues[0]["start_time"], 0.5);

    // The JSON of a cue: every key in order, absent values as null, highlights as a string.
    auto raw = call("open_video", {{"videoPath", clip.string()}});
    ASSERT_TRUE(raw.ok);
    const auto cue_start = raw.body.find("{\"id\":");
    ASSERT_NE(cue_start, std::string::npos);
    // Cuts one cue out of the body, from its opening brace to the first closing one, with + 1 to
    // keep that brace. This works as long as no value in the cue holds a brace itself, so keep
    // braces out of the first cue's text.
    const auto cue_text = raw.body.substr(cue_start, raw.body.find('}', cue_start) - cue_start + 1);
    EXPECT_EQ(keys_of(cue_text),
              (std::vector<std::string>{"id", "video_id", "start_time", "end_time", "text",
                                        "speaker", "is_edited", "note", "marker_color", "entity_id",
                                        "text_secondary", "highlights"}));
    EXPECT_NE(cue_text.find("\"speaker\":null"), std::string::npos);
    EXPECT_NE(cue_text.find("\"highlights\":\"[]\""), std::string::npos);
    // Checked on the raw body because parsing would turn the escape back into the character. A
    // bare control character inside a JSON string is invalid, so it has to travel as the six
    // characters of the escape.
    EXPECT_NE(raw.body.find("Third\\u0001"), std::string::npos);

    const auto video = ok("get_all_videos")[0];
    const auto listed = call("get_all_videos").body;
    // Dropping the first and last character removes the array brackets and leaves a single object.
    // With a second item in the library the rest would be two objects with a comma between them,
    // and parse would throw.
    EXPECT_EQ(keys_of(listed.substr(1, listed.size() - 2)),
              (std::vector<std::string>{
                  "id", "path", "title", "created_at", "subtitle_count", "activated_path",
                  "is_enhanced", "duration_secs", "whisper_model", "deleted_at", "folder_id",
                  "last_opened_at", "quillmere_import_title", "quillmere_import_at",
                  "quillmere_import_cue_count", "labels", "media_missing"}));
    EXPECT_EQ(video["subtitle_count"], 3);
}

// A subtitle file that gives no cue is refused and the item keeps its cues: another format, and
// an empty, blank or mark-only file alike.
TEST_F(MediaCommands, ASubtitleFileWithoutCuesKeepsTheCues) {
    const auto clip = make_media("clip.mkv");
    const auto srt = make_file("clip.srt", "1\n00:00:00,500 --> 00:00:01,500\nKept\n");
    ASSERT_EQ(ok("open_video", {{"videoPath", clip.string()}, {"srtPath", srt.string()}})[1].size(),
              1u);
    const struct {
        const char* name;
        std::string text;
    } wrong[] = {
        {"clip.ass",
         "[Script Info]\nScriptType: v4.00+\n\n[Events]\nDialogue: "
         "0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hi\n"},
        {"empty.srt", ""},
        {"blank.srt", " \n\t\r\n\n"},
        {"mark.srt", "\xEF\xBB\xBF"},
        {"mark-blank.srt", "\xEF\xBB\xBF\n\n"},
        {"utf16-mark.srt", "\xFF\xFE"},
    };
    for (const auto& w : wrong) {
        const auto file = make_file(w.name, w.text);
        // The message starts with the full path, so a refusal for another reason, such as a failed
        // read, would not match.
        EXPECT_EQ(error("open_video", {{"videoPath", clip.string()}, {"srtPath", file.string()}}),
                  file.string() + " holds no SRT subtitles; the current subtitles are kept.")
            << w.name;
        // Asks the table itself, so an import that first deletes the old cues and then fails is
        // caught: the optional would be empty and differ from "Kept".
        EXPECT_EQ(scalar<std::string>("SELECT text FROM subtitles WHERE video_id = 1"), "Kept")
            << w.name;
    }
}

// What a file held that gave no cue is counted in the answer with its first line; a file read
// whole answers the four members alone.
TEST_F(MediaCommands, OpenVideoCountsTheBlocksItCouldNotRead) {
    const auto clip = make_media("clip.mkv");
    const auto whole = make_file("whole.srt", "1\n00:00:00,500 --> 00:00:01,500\nOne\n");
    EXPECT_EQ(ok("open_video", {{"videoPath", clip.string()}, {"srtPath", whole.string()}}).size(),
              4u);
    // Three blocks with one good cue: the first has no blanks around its arrow, the second is
    // fine, the third has nothing but blanks for text. That makes one cue and two skipped blocks.
    const auto some = make_file("some.srt",
                                "1\n00:00:00,500-->00:00:01,500\nNo blanks\n\n"
                                "2\n00:00:02,000 --> 00:00:03,000\nTwo\n\n"
                                "3\n00:00:04,000 --> 00:00:05,000\n   \n");
    const auto answer =
        ok("open_video", {{"videoPath", clip.string()}, {"srtPath", some.string()}});
    ASSERT_EQ(answer.size(), 5u) << answer;
    EXPECT_EQ(answer[1].size(), 1u);
    // The first skipped line is the timing line of block 1, not its number "1", so the learner
    // sees the text that could not be read.
    EXPECT_EQ(answer[4],
              (json{{"skippedBlocks", 2}, {"firstSkippedLine", "00:00:00,500-->00:00:01,500"}}));
    // A WebVTT file is read the same way: its cues come in, its header is counted.
    const auto vtt = make_file("clip.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHi\n");
    const auto read = ok("open_video", {{"videoPath", clip.string()}, {"srtPath", vtt.string()}});
    ASSERT_EQ(read.size(), 5u) << read;
    EXPECT_EQ(read[1][0]["text"], "Hi");
    EXPECT_EQ(read[4]["firstSkippedLine"], "WEBVTT");
}

TEST_F(MediaCommands, ItemCommands) {
    const auto f = make_file("a.mp4");
    ok("open_video", {{"videoPath", f.string()}});
    // Blanks and the line break at both ends are cut off before the title is stored. A title of
    // nothing but blanks is accepted below and stored as empty, unlike label and folder names,
    // which are refused.
    EXPECT_TRUE(ok("set_video_title", {{"videoId", 1}, {"title", "  New name\n"}}).is_null());
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["title"], "New name");
    ok("set_video_title", {{"videoId", 1}, {"title", "   "}});
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["title"], "");
    // An id that no item has is a successful answer of null, while an id of the wrong type fails
    // before the command looks anything up. The rfind call with position 0 tests the start of the
    // message and leaves its ending open.
    EXPECT_EQ(call("get_video_by_id", {{"videoId", 77}}).body, "null");
    EXPECT_EQ(error("get_video_by_id", {{"videoId", 1.5}})
                  .rfind("invalid args `videoId` for command `get_video_by_id`", 0),
              0u);
    EXPECT_EQ(ok("convert_webm_to_mp4", {{"videoId", 1}, {"webmPath", "/x/rec.webm"}}),
              "/x/rec.webm");
}

TEST_F(MediaCommands, FoldersAndLabels) {
    const auto red = ok("create_label", {{"name", " Work "}, {"color", "red"}});
    // Names are trimmed before they are compared, so "Work" finds the label made from " Work " and
    // returns its id. The new color is not applied: the list below still says red. Case matters,
    // so "work" becomes a second label.
    EXPECT_EQ(ok("create_label", {{"name", "Work"}, {"color", "blue"}}), red);
    EXPECT_NE(ok("create_label", {{"name", "work"}}), red);
    EXPECT_EQ(error("create_label", {{"name", "  "}, {"color", nullptr}}),
              "Label name cannot be empty");
    EXPECT_EQ(error("rename_label", {{"labelId", red}, {"name", "\t"}}),
              "Label name cannot be empty");
    EXPECT_EQ(error("create_folder", {{"name", ""}}), "Folder name cannot be empty");
    const auto folder = ok("create_folder", {{"name", " Course "}});
    // Folders may share a name: the same trimmed name gives a new id here, where a label would
    // give back the old one.
    EXPECT_NE(ok("create_folder", {{"name", "Course"}}), folder);

    for (const char* name : {"a.mp4", "b.mp4"})
        ok("open_video", {{"videoPath", make_file(name).string()}});
    ok("set_videos_folder", {{"videoIds", {1, 2}}, {"folderId", folder}});
    ok("add_label_to_videos", {{"videoIds", {1, 2}}, {"labelId", red}});
    // Video 1 already has this label from the call for both videos. Adding it again must succeed
    // without counting twice, which the label's count of 1 shows below.
    ok("add_label_to_video", {{"videoId", 1}, {"labelId", red}});
    EXPECT_EQ(ok("delete_video", {{"videoId", 2}, {"mode", "media_only"}, {"confirmed", true}}),
              json::array());

    const auto folders = ok("list_folders");
    EXPECT_EQ(folders[0]["name"], "Course");
    // Video 2 has just been deleted with media_only, which keeps its row. The folder still counts
    // it and says 2, while the label's count leaves it out and says 1.
    EXPECT_EQ(folders[0]["video_count"], 2);
    const auto labels = ok("list_labels");
    EXPECT_EQ(labels[0]["name"], "Work");
    EXPECT_EQ(labels[0]["color"], "red");
    EXPECT_EQ(labels[0]["video_count"], 1);
    // Takes the first object of the list. The closing brace sits at index n, and n characters from
    // index 1 on end exactly at it, so no + 1 is needed: in [{"a":1}] the brace is at index 7, and
    // the 7 characters from index 1 are {"a":1}.
    EXPECT_EQ(keys_of(call("list_labels").body.substr(1, call("list_labels").body.find('}'))),
              (std::vector<std::string>{"id", "name", "color", "created_at", "video_count"}));

    // "Work" was listed first, so passing the other id before it must bring "work" to the front.
    // An empty list of ids is accepted too.
    ok("set_label_order", {{"labelIds", json::array({labels[1]["id"], red})}});
    EXPECT_EQ(ok("list_labels")[0]["name"], "work");
    EXPECT_TRUE(ok("set_label_order", {{"labelIds", json::array()}}).is_null());
    ok("set_video_folder", {{"videoId", 1}, {"folderId", nullptr}});
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["folder_id"], nullptr);
    // Null takes a video out of its folder, but an id that no folder has is an error. The text is
    // left unchecked; what matters is that the call does not pass silently.
    EXPECT_FALSE(call("set_video_folder", {{"videoId", 1}, {"folderId", 999}}).ok);
    ok("delete_label", {{"labelId", red}});
    // Deleting a label also takes it off the items that had it, so no item lists a label that is
    // gone.
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["labels"], json::array());
}

TEST_F(MediaCommands, Relinking) {
    // The item's file is removed and a file with the same name and content appears in another
    // folder, which is what a moved file looks like to the library.
    const auto old_path = media_dir / "old" / "talk.mp4";
    std::filesystem::create_directories(old_path.parent_path());
    write_file(old_path, "abc");
    ok("open_video", {{"videoPath", old_path.string()}});
    std::filesystem::remove(old_path);
    const auto moved = make_file("new/talk.mp4", "abc");

    const auto cands = ok("find_relink_candidate", {{"newPath", moved.string()}});
    ASSERT_EQ(cands.size(), 1u);
    EXPECT_EQ(cands[0],
              json({{"video_id", 1}, {"title", "talk"}, {"old_path", old_path.string()}}));
    // This name differs from talk.mp4 in case and no such file was made. The answer is an empty
    // list and not an error, so having no candidate is a normal result.
    EXPECT_EQ(ok("find_relink_candidate", {{"newPath", (media_dir / "Talk.mp4").string()}}),
              json::array());
    // Neither "/" nor "/a/.." ends in a file name that could be compared with the items, so both
    // are refused instead of giving an empty list.
    EXPECT_EQ(error("find_relink_candidate", {{"newPath", "/"}}), "Invalid file path.");
    EXPECT_EQ(error("find_relink_candidate", {{"newPath", "/a/.."}}), "Invalid file path.");

    EXPECT_EQ(
        error("relink_video", {{"videoId", 1}, {"newPath", (media_dir / "nope.mp4").string()}}),
        "The selected file does not exist.");
    EXPECT_TRUE(ok("relink_video", {{"videoId", 1}, {"newPath", moved.string()}}).is_null());
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["path"], moved.string());
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", 1}})["media_missing"], false);

    const auto other = make_file("other.mp4");
    ok("open_video", {{"videoPath", other.string()}});
    // Two items must not share one path. Item 2 therefore cannot take the file that item 1 was
    // just relinked to.
    EXPECT_EQ(error("relink_video", {{"videoId", 2}, {"newPath", moved.string()}}),
              "That file is already in the library.");
}

TEST_F(MediaCommands, Deletion) {
    // No item exists yet, so these two calls show the order of the checks: confirmation first,
    // then the mode, and both before the id is looked up. Swapping the first two would answer
    // "Invalid deletion mode" here.
    EXPECT_EQ(error("delete_video", {{"videoId", 1}, {"mode", "bogus"}, {"confirmed", false}}),
              "Deletion requires explicit user confirmation");
    EXPECT_EQ(error("delete_video", {{"videoId", 1}, {"mode", "bogus"}, {"confirmed", true}}),
              "Invalid deletion mode: bogus");

    // The content is plain text, not media. Opening it still creates an item, so the disk checks
    // below can use files of known size without ffmpeg.
    const auto f = make_file("keep.mp4", "the learner's own clip");
    ok("open_video", {{"videoPath", f.string()}});
    // The learner's own file is never deleted, so a plain item frees nothing.
    EXPECT_EQ(ok("get_deletion_impact", {{"videoId", 1}})["total_disk_bytes"], 0);
    // A derived file as the program writes them: in its own folders, played as the enhanced one.
    const auto derived = app_cache_dir() / "enhanced" / "keep_enhanced.wav";
    write_file(derived, "wav");
    // One parameter fills both columns, so the same file is named twice. Adding up column by
    // column would give 6 bytes instead of 3.
    exec("UPDATE videos SET activated_path = ?1, enhanced_path = ?1 WHERE id = 1",
         derived.string());
    // A card's recording stays with the card.
    const auto recording = app_data_dir() / "recordings" / "c1.wav";
    write_file(recording, "my voice");
    // The card belongs to item 1 through media_id and has its own audio file, so the deletion has
    // to deal with both the card's row and its recording.
    exec(
        "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, target_start, target_end, start_ms, end_ms, created_at, audio_path) VALUES "
        "('c1', 1, 0, 's', 'w', 'w', 0, 1, 0, 1, 0, ?1)",
        recording.string());
    const auto cache = app_cache_dir() / "media-cache" / "1";
    std::filesystem::create_directories(cache);
    write_file(cache / "waveform.pek", "x");

    // What goes: the derived file, once.
    const auto impact = ok("get_deletion_impact", {{"videoId", 1}});
    EXPECT_EQ(impact["vocab_card_count"], 1);
    EXPECT_EQ(impact["vocab_cards_with_audio"], 1);
    EXPECT_EQ(impact["has_media_file"], true);
    // The 3 bytes are "wav". The learner's clip and the 8 bytes of the recording are left out
    // because they stay. The 1 byte in the cache folder is not counted either, although that
    // folder goes as well.
    EXPECT_EQ(impact["total_disk_bytes"], 3);
    EXPECT_EQ(ok("delete_video", {{"videoId", 1}, {"mode", "media_and_data"}, {"confirmed", true}}),
              json::array());
    EXPECT_FALSE(std::filesystem::exists(derived));
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(std::filesystem::exists(f));  // the learner's own file is never deleted
    EXPECT_EQ(read_file(recording), "my voice");
    // The card outlives its item by moving to an internal row. The inner join would find nothing
    // if the card had been deleted or still pointed at the removed item.
    EXPECT_EQ(
        scalar<std::string>("SELECT v.path FROM vocab_cards c JOIN videos v ON v.id = c.media_id"),
        "detached://vocab");
    // The internal row lives in the videos table too, so an empty list also shows that
    // get_all_videos leaves it out.
    EXPECT_EQ(ok("get_all_videos"), json::array());

    {
        // The block ends the life of conn before the queries below ask the pool for a connection
        // of their own.
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        ASSERT_TRUE(
            (*conn)->execute("INSERT INTO videos (path, title, kind) VALUES ('manual://vocab', 'My "
                             "Words', 'notebook')"));
    }
    const auto notebook = scalar<std::int64_t>("SELECT id FROM videos WHERE kind = 'notebook'");
    // Internal rows are refused in both modes, even with confirmation, and the count afterwards
    // shows that the row is still there.
    for (const char* mode : {"media_only", "media_and_data"}) {
        EXPECT_EQ(
            error("delete_video", {{"videoId", *notebook}, {"mode", mode}, {"confirmed", true}}),
            "refusing to delete internal sentinel row");
    }
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM videos WHERE kind = 'notebook'"), 1);
}

// A database restored from elsewhere may name any file as an item's derived file. Only files
// inside the program's own data and cache folders are deleted; the learner's media (also when a
// derived path names it) and every other file stay byte for byte, and the row is still updated.
TEST_F(MediaCommands, DeletionOnlyTouchesTheProgramsOwnFiles) {
    const auto media = make_file("lesson.mp4", "the learner's media");
    ok("open_video", {{"videoPath", media.string()}});
    const auto documents = dir->path() / "documents";
    const auto letter = documents / "letter.txt";
    const auto notes = documents / "notes.txt";
    write_file(letter, "dear");
    write_file(notes, "mine");
    // A link inside the cache folder that points outside it does not make the target ours.
    std::filesystem::create_directories(app_cache_dir());
    const auto link = app_cache_dir() / "link.wav";
    std::filesystem::create_symlink(notes, link);
    // Of the four paths stored below, this is the one that counts as the program's own, so it
    // alone may disappear.
    const auto own = app_data_dir() / "waveforms" / "1.pek";
    write_file(own, "peaks");

    const std::pair<const char*, std::filesystem::path> columns[] = {{"activated_path", media},
                                                                     {"enhanced_path", letter},
                                                                     {"converted_path", link},
                                                                     {"waveform_path", own}};
    for (const char* mode : {"media_only", "media_and_data"}) {
        SCOPED_TRACE(mode);
        // The first pass deleted the item, so it has to be opened again before the second pass.
        // The id is then looked up by path instead of assuming that it stayed the same.
        if (std::string(mode) == "media_and_data") {
            ok("open_video", {{"videoPath", media.string()}});
        }
        const auto id =
            *scalar<std::int64_t>("SELECT id FROM videos WHERE path = ?1", media.string());
        for (const auto& [column, path] : columns) {
            // A column name cannot be bound as an SQL parameter, so it is put into the text from
            // the fixed list above. The path and the id are bound as values.
            exec(fmt::format("UPDATE videos SET {} = ?1 WHERE id = ?2", column), path.string(), id);
        }
        // The first pass removes this file, so without writing it again the second would find 0
        // bytes and nothing to delete.
        write_file(own, "peaks");
        // The dialog counts only what goes.
        EXPECT_EQ(ok("get_deletion_impact", {{"videoId", id}})["total_disk_bytes"], 5);
        EXPECT_EQ(ok("delete_video", {{"videoId", id}, {"mode", mode}, {"confirmed", true}}),
                  json::array());
        EXPECT_EQ(read_file(media), "the learner's media");
        EXPECT_EQ(read_file(letter), "dear");
        EXPECT_EQ(read_file(notes), "mine");
        // is_symlink looks at the link itself, while exists would follow it and say nothing about
        // the link if just the notes were left.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_FALSE(std::filesystem::exists(own));
    }
    // After media_and_data the row itself is gone, unlike after media_only, where one row is still
    // counted at the end of this test.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM videos WHERE kind = 'media'"), 0);

    // Inside the data folder, the learner's own items are no derived files: the live database,
    // a recording and an automatic backup stay. A link of the learner's that leads into the cache
    // folder stays too; the program's file it leads to goes.
    ok("open_video", {{"videoPath", media.string()}});
    const auto id = *scalar<std::int64_t>("SELECT id FROM videos WHERE path = ?1", media.string());
    const auto recording = app_data_dir() / "recordings" / "take.wav";
    const auto backup = app_data_dir() / "auto_backups" / "vellumora-auto-1.zip";
    write_file(recording, "my voice");
    write_file(backup, "an archive");
    const auto cached = app_cache_dir() / "converted" / "1.mp4";
    write_file(cached, "converted");
    const auto into_cache = documents / "shortcut.mp4";
    std::filesystem::create_symlink(cached, into_cache);
    const std::pair<const char*, std::filesystem::path> kept[] = {
        {"activated_path", app_data_dir() / "vellumora.db"},
        {"enhanced_path", recording},
        {"converted_path", into_cache},
        {"waveform_path", backup}};
    for (const auto& [column, path] : kept) {
        exec(fmt::format("UPDATE videos SET {} = ?1 WHERE id = ?2", column), path.string(), id);
    }
    // 9 is the length of "converted", the cached file reached through the learner's shortcut. The
    // database, the recording and the backup add nothing.
    EXPECT_EQ(ok("get_deletion_impact", {{"videoId", id}})["total_disk_bytes"], 9);
    EXPECT_EQ(ok("delete_video", {{"videoId", id}, {"mode", "media_only"}, {"confirmed", true}}),
              json::array());
    EXPECT_TRUE(std::filesystem::is_regular_file(app_data_dir() / "vellumora.db"));
    EXPECT_EQ(read_file(recording), "my voice");
    EXPECT_EQ(read_file(backup), "an archive");
    // The shortcut now points at a file that is gone. exists follows links and would say false, so
    // the link has to be checked with is_symlink.
    EXPECT_TRUE(std::filesystem::is_symlink(into_cache));
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM videos WHERE kind = 'media'"), 1);
}

// What open_video is handed as media or subtitles is not always a file: each answers its text at
// once, and the item keeps its cues.
TEST_F(MediaCommands, OpenVideoRefusesWhatIsNotAFile) {
    const auto clip = make_media("clip.mkv");
    const auto srt = make_file("clip.srt", "1\n00:00:01,000 --> 00:00:02,000\nKeep me\n");
    ASSERT_EQ(ok("open_video", {{"videoPath", clip.string()}, {"srtPath", srt.string()}})[1].size(),
              1u);

    const auto folder = media_dir / "folder.srt";
    std::filesystem::create_directory(folder);
    const auto pipe = media_dir / "pipe.srt";
    // Nothing ever writes to this pipe. A plain open for reading would wait for a writer and hang
    // the test, so the command must find out what kind of file it is before it opens or reads it
    // that way.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto big = media_dir / "big.srt";
    // 17u << 20 is 17 times 1,048,576, or 17,825,792 bytes, shown as 17 MB. The file holds nothing
    // but line breaks, so a size check after parsing would answer that it holds no subtitles
    // instead.
    write_file(big, std::string(17u << 20, '\n'));
    const std::pair<std::string, std::string> subtitle_cases[] = {
        {"/dev/zero", "read /dev/zero: not a regular file"},
        {folder.string(), "read " + folder.string() + ": Is a directory"},
        {pipe.string(), "read " + pipe.string() + ": not a regular file"},
        {big.string(), big.string() + " is too large (17 MB, max 16 MB)."},
        {(media_dir / "none.srt").string(),
         "read " + (media_dir / "none.srt").string() + ": No such file or directory"},
    };
    for (const auto& [path, text] : subtitle_cases) {
        EXPECT_EQ(error("open_video", {{"videoPath", clip.string()}, {"srtPath", path}}), text);
        // Opening without a subtitle file returns the stored cues, which shows that the refused
        // file replaced nothing.
        const auto after = ok("open_video", {{"videoPath", clip.string()}});
        ASSERT_EQ(after[1].size(), 1u) << path;
        EXPECT_EQ(after[1][0]["text"], "Keep me");
    }

    // A pipe or a folder given as the media answers like a missing file instead of waiting for
    // ffprobe.
    const auto media_pipe = media_dir / "pipe.mp4";
    ASSERT_EQ(::mkfifo(media_pipe.c_str(), 0600), 0);
    const auto media_folder = media_dir / "folder.mp4";
    std::filesystem::create_directory(media_folder);
    for (const auto& path : {media_pipe, media_folder}) {
        const auto body = error("open_video", {{"videoPath", path.string()}});
        EXPECT_TRUE(body.starts_with("MEDIA_MISSING:")) << body;
    }

    // A subtitle file in UTF-16 with its byte-order mark, as some editors save them.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes its own byte and then a zero byte, the low byte first: '1'
    // turns into 31 00. The zeros are appended one at a time because a literal passed as a plain C
    // string would end at the first of them.
    for (char c : std::string("1\r\n00:00:01,000 --> 00:00:02,500\r\nWide\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const auto wide = make_file("wide.srt", utf16);
    const auto opened =
        ok("open_video", {{"videoPath", clip.string()}, {"srtPath", wide.string()}});
    ASSERT_EQ(opened[1].size(), 1u);
    EXPECT_EQ(opened[1][0]["text"], "Wide");
    EXPECT_EQ(opened[1][0]["end_time"], 2.5);
}

// A subtitle file in a legacy encoding, or UTF-16 with a lone surrogate or an odd last byte, is
// refused on both roads that read one (media opened with its SRT, and the page's import through
// read_subtitle_file) instead of coming through as replacement characters, and the item keeps its
// cues; UTF-8 and UTF-16 with a mark still read.
TEST_F(MediaCommands, SubtitleFilesThatAreNotUtf8AreRefusedOnBothRoads) {
    const auto clip = make_media("clip.mkv");
    const auto keep = make_file("keep.srt", "1\n00:00:01,000 --> 00:00:02,000\nKeep me\n");
    ASSERT_EQ(
        ok("open_video", {{"videoPath", clip.string()}, {"srtPath", keep.string()}})[1].size(), 1u);
    const std::string head = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";
    // Widens ASCII text alone: the zero goes after each byte for little endian and before it for
    // big endian. A character of several UTF-8 bytes would be torn into several wrong units.
    auto utf16 = [](const std::string& text, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    std::string noise = head;
    // The bytes are the same on each run. For i = 0 the value is 131, or 0x83, a UTF-8
    // continuation byte with no lead byte before it, so the text is invalid from there on; i = 1
    // gives 328 & 0xFF = 72.
    for (unsigned i = 0; i < 64; ++i) noise += static_cast<char>((i * 197 + 131) & 0xFF);
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::string> text;  // none: refused
        // The refusal defaults to the UTF-8 one, so the cases that start with a UTF-16 mark and
        // are broken have to name the other text themselves.
        std::string_view refusal = subtitles::kNotUtf8;
    };
    // The length of 8 is needed because the literal holds zero bytes that would cut it short. Read
    // low byte first, it starts with the unit D83D, a high surrogate, and goes on with '!' where a
    // low one must follow.
    const auto lone_high = utf16(head, true) + std::string("\x3D\xD8!\0\r\0\n\0", 8);
    // Read high byte first, the units are DE00 and then D83D: both halves of a pair, but the low
    // one leads, so neither is valid where it stands.
    const auto reversed = utf16(head, false) + std::string("\xDE\x00\xD8\x3D\0\r\0\n", 8);
    const Case cases[] = {
        {"utf-16 le with a lone surrogate", lone_high, std::nullopt, subtitles::kNotUtf16},
        {"utf-16 be with a reversed pair", reversed, std::nullopt, subtitles::kNotUtf16},
        {"utf-16 le with an odd last byte", utf16(head + "Wide\r\n", true) + "x", std::nullopt,
         subtitles::kNotUtf16},
        {"latin-1", head + "Caf\xE9 cr\xE8me\r\n", std::nullopt},
        {"latin-1 behind a utf-8 mark", "\xEF\xBB\xBF" + head + "Caf\xE9 cr\xE8me\r\n",
         std::nullopt},
        {"windows-1252 quotes", head + "\x93Hi\x94 \x96 ok\r\n", std::nullopt},
        {"shift-jis", head + "\x93\xFA\x96\x7B\x8C\xEA\r\n", std::nullopt},
        {"random bytes", noise, std::nullopt},
        {"utf-8", head + "Caf\xC3\xA9 cr\xC3\xA8me\r\n", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"utf-8 with mark", "\xEF\xBB\xBF" + head + "Caf\xC3\xA9\r\n", "Caf\xC3\xA9"},
        {"utf-16 le with mark", utf16(head + "Wide\r\n", true), "Wide"},
        {"utf-16 be with mark", utf16(head + "Wide\r\n", false), "Wide"},
    };
    for (const auto& c : cases) {
        const auto file = make_file("case.srt", c.bytes);
        // read_subtitle_file answers only for picked paths. Without this line it would refuse the
        // file for that reason and the encoding would never be looked at.
        picked().remember_picked_path(file.string());
        if (!c.text) {
            const std::string refused = "read " + file.string() + ": " + std::string(c.refusal);
            EXPECT_EQ(
                error("open_video", {{"videoPath", clip.string()}, {"srtPath", file.string()}}),
                refused)
                << c.label;
            EXPECT_EQ(error("read_subtitle_file", {{"path", file.string()}}), refused) << c.label;
            const auto after = ok("open_video", {{"videoPath", clip.string()}});
            ASSERT_EQ(after[1].size(), 1u) << c.label;
            EXPECT_EQ(after[1][0]["text"], "Keep me") << c.label;
            continue;
        }
        const auto opened =
            ok("open_video", {{"videoPath", clip.string()}, {"srtPath", file.string()}});
        ASSERT_EQ(opened[1].size(), 1u) << c.label;
        EXPECT_EQ(opened[1][0]["text"], *c.text) << c.label;
        // read_subtitle_file returns the whole decoded file with number and timing line, so the
        // cue's text is searched for in it and not compared as a whole.
        EXPECT_NE(
            ok("read_subtitle_file", {{"path", file.string()}}).get<std::string>().find(*c.text),
            std::string::npos)
            << c.label;
        // A file that reads well has replaced the item's cues. Putting "Keep me" back lets a
        // refused case stand anywhere in the list, also after an accepted one.
        ASSERT_EQ(
            ok("open_video", {{"videoPath", clip.string()}, {"srtPath", keep.string()}})[1].size(),
            1u);
    }
}

TEST_F(MediaCommands, ImportSampleTwiceLeavesOneRow) {
    const auto resources = dir->path() / "resources";
    std::filesystem::create_directories(resources / "sample");
    std::filesystem::copy_file(make_media("sample.mp4"), resources / "sample" / "sample.mp4");
    write_file(resources / "sample" / "sample.srt", "1\n00:00:00,000 --> 00:00:00,500\nHi\n");
    ScopedEnv env("VELLUMORA_RESOURCES_DIR", resources.string());

    const auto first = ok("import_sample");
    EXPECT_EQ(first["title"], "Sample \xC2\xB7 Vellumora");
    // The item's path lies in the data folder and not in the resources folder, so the sample is
    // played from a copy.
    EXPECT_EQ(first["path"], (data_dir() / "samples" / "sample.mp4").string());
    EXPECT_EQ(first["subtitles"].size(), 1u);
    // This is already a second import, with the item still present. It must answer with the same
    // members, and the raw body is used to see their order.
    EXPECT_EQ(keys_of(call("import_sample").body),
              (std::vector<std::string>{"videoId", "subtitles", "path", "title", "activatedPath",
                                        "isEnhanced"}));
    ok("delete_video",
       {{"videoId", first["videoId"]}, {"mode", "media_only"}, {"confirmed", true}});
    const auto again = ok("import_sample");
    // The media_only deletion kept the row, so importing again brings it back: the same id, one
    // row in the table and deleted_at null, instead of a second sample.
    EXPECT_EQ(again["videoId"], first["videoId"]);
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM videos"), 1);
    EXPECT_EQ(ok("get_video_by_id", {{"videoId", first["videoId"]}})["deleted_at"], nullptr);

    std::filesystem::remove(resources / "sample" / "sample.mp4");
    // The earlier copy goes as well as the source. If it stayed, the import might succeed from it
    // and the missing source would not be put to the test.
    std::filesystem::remove(data_dir() / "samples" / "sample.mp4");
    ScopedEnv nowhere("VELLUMORA_RESOURCES_DIR", (dir->path() / "none").string());
    // Without resources the build's own sample folder is used; either way nothing is missing
    // silently: the import works or names the file it could not find.
    auto o = call("import_sample");
    if (!o.ok) {
        EXPECT_EQ(o.body.rfind("sample video not found: ", 0), 0u) << o.body;
    }
}

TEST_F(MediaCommands, Links) {
    // The two commands accept different links: open_url refuses plain http, while open_note_link
    // opens it.
    EXPECT_EQ(error("open_url", {{"url", "http://x"}}),
              "http://x is not a kind of link this app opens.");
    EXPECT_TRUE(ok("open_note_link", {{"url", "http://x"}}).is_null());
    // The scheme is matched without regard to case, but the link is handed on as it was written,
    // as the opener's list shows at the end.
    EXPECT_TRUE(ok("open_url", {{"url", "HTTPS://example.org"}}).is_null());
    EXPECT_TRUE(ok("open_url", {{"url", "mailto:a@b.c"}}).is_null());
    // These come close to a good link: a blank in front, nothing after the scheme, another scheme,
    // and control characters of one and of two bytes. None may reach the opener.
    for (const char* bad :
         {" https://a.b", "https://", "mailto:", "ftp://x", "https://a\x01", "https://a\xC2\x85"}) {
        EXPECT_EQ(error("open_url", {{"url", bad}}),
                  std::string(bad) + " is not a kind of link this app opens.");
    }
    // A local path is refused here for its kind, where open_url would ask whether the file was
    // chosen in a dialog. A link in a note therefore cannot open a file at all.
    EXPECT_EQ(error("open_note_link", {{"url", "/etc/passwd"}}),
              "/etc/passwd is not a kind of link this app opens.");

    const auto doc = make_file("doc.txt", "d");
    EXPECT_EQ(error("open_url", {{"url", doc.string()}}),
              doc.string() + " was not chosen through a file dialog, so it will not be opened.");
    picked().remember_picked_path(doc.string());
    EXPECT_TRUE(ok("open_url", {{"url", doc.string()}}).is_null());
    // The opener saw just the accepted calls, in their order. Were a refused one opened as well,
    // it would show up here even though its error text was right.
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{"http://x", "HTTPS://example.org",
                                                          "mailto:a@b.c", doc.string()}));
}

TEST_F(MediaCommands, SaveTextDialogWritesAndRemembers) {
    // A filter may come as an object with name and extensions or as a pair of the two. Both forms
    // are passed, and the second is checked by name below.
    const json filters =
        json::array({{{"name", "Text"}, {"extensions", {"txt"}}}, json::array({"All", {"*"}})});
    // No answer is scripted for the dialog yet, so it acts as cancelled: the command succeeds with
    // null and writes nothing.
    EXPECT_TRUE(ok("save_text_dialog",
                   {{"defaultName", "notes.txt"}, {"content", "x"}, {"filters", filters}})
                    .is_null());
    const auto target = media_dir / "out.txt";
    dialogs->script(std::vector<std::filesystem::path>{target});
    EXPECT_EQ(ok("save_text_dialog",
                 {{"defaultName", "notes.txt"}, {"content", "h\xC3\xA9llo"}, {"filters", filters}}),
              target.string());
    EXPECT_EQ(read_file(target), "h\xC3\xA9llo");
    const auto asked = dialogs->asked();
    // The cancelled dialog is recorded too, so the one that saved the file is at index 1.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].file.default_path, std::filesystem::path("notes.txt"));
    ASSERT_EQ(asked[1].file.filters.size(), 2u);
    EXPECT_EQ(asked[1].file.filters[1].name, "All");
    // A path chosen for saving counts as chosen in a dialog, so open_url takes it without a call
    // to remember_picked_path.
    EXPECT_TRUE(ok("open_url", {{"url", target.string()}}).is_null());

    dialogs->script(std::vector<std::filesystem::path>{media_dir / "no" / "such" / "dir.txt"});
    EXPECT_EQ(error("save_text_dialog",
                    {{"defaultName", ""}, {"content", "x"}, {"filters", json::array()}}),
              "No such file or directory");
    // This filter has no extensions. No dialog answer is scripted, and a cancelled dialog would be
    // a success with null, so the error has to come from the arguments.
    EXPECT_NE(error("save_text_dialog",
                    {{"defaultName", ""}, {"content", "x"}, {"filters", {{{"name", "T"}}}}}),
              "");
}

TEST_F(MediaCommands, ReadSubtitleFileOnlyForPickedFiles) {
    // Both lengths are given because the text holds zero bytes. The content is no subtitle cue at
    // all, yet it is read below as "Hi": this command decodes a file and does not parse it.
    const auto srt = make_file("a.srt", std::string("\xFF\xFE", 2) + std::string("H\0i\0", 4));
    EXPECT_EQ(error("read_subtitle_file", {{"path", srt.string()}}),
              srt.string() + " was not chosen through the file picker, so it cannot be read.");
    dialogs->script(std::vector<std::filesystem::path>{srt});
    EXPECT_EQ(ok("pick_text_file", {{"filters", json::array()}, {"title", "Import Subtitles"}}),
              srt.string());
    EXPECT_EQ(dialogs->asked().back().file.title, "Import Subtitles");
    // Another spelling of the picked file. It must be accepted, so the check has to compare the
    // file a path leads to and not its text. The sub folder has to exist for the system to walk
    // through it and back.
    const auto detour = (media_dir / "sub" / ".." / "a.srt").string();
    std::filesystem::create_directories(media_dir / "sub");
    EXPECT_EQ(ok("read_subtitle_file", {{"path", detour}}), "Hi");
    EXPECT_TRUE(ok("pick_text_file", {{"filters", json::array()}}).is_null());

    const auto big = media_dir / "big.srt";
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking to 16 MiB and writing one byte gives 16,777,217 bytes, one over the limit,
        // without writing the rest. The block closes the stream so that the size is on disk before
        // the command looks.
        out.seekp(16 * 1024 * 1024);
        out.put('x');
    }
    picked().remember_picked_path(big.string());
    // The size is shown in whole megabytes, so one byte over the limit reads as 16 MB against a
    // maximum of 16 MB.
    EXPECT_EQ(error("read_subtitle_file", {{"path", big.string()}}),
              big.string() + " is too large (16 MB, max 16 MB).");
    // Exactly 16,777,216 bytes are accepted, so the limit itself is still allowed.
    std::filesystem::resize_file(big, 16 * 1024 * 1024);
    auto exact = call("read_subtitle_file", {{"path", big.string()}});
    EXPECT_TRUE(exact.ok);
    std::filesystem::remove(srt);
    // The file was picked and read before, but once it is gone the answer is the one for a path
    // that was never chosen, not a system error about a missing file.
    EXPECT_EQ(error("read_subtitle_file", {{"path", srt.string()}}),
              srt.string() + " was not chosen through the file picker, so it cannot be read.");
}

}  // namespace
}  // namespace vellumora::testing
