// Mining sentence cards from subtitle lines, with real ffmpeg on media made from its built-in
// sources.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "media/ffmpeg.hpp"
#include "study/commands_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Mines real media end to end: a test makes a file with ffmpeg, registers it and its subtitle
// lines, sends a selection to the sentence_mine_create command, then checks the returned JSON, the
// files on disk and the stored rows against each other. File names tie these together, because the
// stem of contextAudioPath is the draft id from which the names of the frame and of a separate
// target clip are built. Media must be written before it is mined, since a missing source file is
// refused.
class Mining : public StudyCommandsTest {
  protected:
    // A mono tone of `seconds` without a picture, quick to make even when long.
    fs::path make_tone(const std::string& name, double seconds) {
        const auto p = media_dir / name;
        const std::string cmd = fmt::format(
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration={} -ac 1 -ar 16000 "
            "-c:a pcm_s16le '{}'",
            seconds, p.string());
        // EXPECT rather than ASSERT, because an ASSERT macro can only be used in a function that
        // returns void.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return p;
    }
    double seconds_of(const std::string& path) {
        // A file that cannot be probed reads as -1, which no EXPECT_NEAR here accepts, so it shows
        // up as a wrong length.
        return media::probe_duration(path).value_or(-1.0);
    }
    fs::path mines() { return app_data_dir() / "sentence_mines"; }
    // The target is sent apart from the ids and need not be one of them; the last test relies on
    // that.
    json mine(const std::vector<std::int64_t>& ids, std::int64_t target,
              const std::vector<std::string>& kinds) {
        return ok("sentence_mine_create",
                  {{"subtitleIds", ids}, {"targetSubtitleId", target}, {"kinds", kinds}});
    }
};

TEST_F(Mining, OneLineGivesOneClipAFrameAndACardPerKind) {
    const auto video = add_video(make_media("clip.mp4", 3.0).string());
    // The spaces around the text are there to be trimmed: contextText must come back without them.
    const auto line = add_line(video, 1.0, 2.5, " Nice to meet you. ");
    const auto result = mine({line}, line, {"dictation", "shadowing"});
    ASSERT_EQ(result["cards"].size(), 2u);
    const auto& first = result["cards"][0];
    const auto& second = result["cards"][1];
    EXPECT_EQ(first["cardKind"], "dictation");
    EXPECT_EQ(second["cardKind"], "shadowing");
    EXPECT_NE(first["cardId"], second["cardId"]);
    EXPECT_EQ(result["contextText"], "Nice to meet you.");

    const std::string context = result["contextAudioPath"];
    EXPECT_EQ(fs::path(context).parent_path(), mines());
    // stem() drops both the folder and the extension, which leaves the bare draft id.
    const std::string draft_id = fs::path(context).stem();
    EXPECT_TRUE(is_card_id(draft_id)) << draft_id;
    // The clip covers the line exactly, 2.5 - 1.0 = 1.5 s with no padding; the tolerance allows
    // for encoded audio not ending on the exact sample.
    EXPECT_NEAR(seconds_of(context), 1.5, 0.1);
    for (const auto& card : result["cards"]) {
        // The only line is both target and context, so the two spans are equal and one audio file
        // serves both fields of both cards.
        EXPECT_EQ(card["clipAudioPath"], context);
        EXPECT_EQ(card["contextAudioPath"], context);
        EXPECT_EQ(card["clipImagePath"], (mines() / (draft_id + ".jpg")).string());
        EXPECT_EQ(card["startMs"], 1000);
        EXPECT_EQ(card["endMs"], 2500);
        EXPECT_EQ(card["source"], "mined");
        EXPECT_EQ(card["status"], "ready");
        EXPECT_EQ(card["videoId"], video);
        EXPECT_EQ(card["subtitleId"], line);
        EXPECT_EQ(card["contextText"], "Nice to meet you.");
        EXPECT_TRUE(card["segments"].is_null());
    }
    EXPECT_TRUE(fs::exists(mines() / (draft_id + ".jpg")));
    // One audio file and one frame: a second card kind adds a row but no media, and no working
    // file stays behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(mines())) ++files;
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE status = 'pending'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards"), 2);
}

TEST_F(Mining, ALongTargetGetsItsOwnClipAndTheContextIsCapped) {
    // The tone runs a second past the last line's end, so the lengths below are set by the command
    // and not by the end of the file.
    const auto video = add_video(make_tone("talk.wav", 47).string());
    const auto before = add_line(video, 0.5, 1.0, "Well,");
    const auto target = add_line(video, 1.0, 46.0, "a very long answer");
    // The ids go in with the later line first; contextText below shows them joined in time order.
    const auto result = mine({target, before}, target, {"shadowing"});
    ASSERT_EQ(result["cards"].size(), 1u);
    const auto& card = result["cards"][0];
    const std::string context = result["contextAudioPath"];
    const std::string draft_id = fs::path(context).stem();
    // The selection runs from 0.5 to 46.0 s, which is 45.5 s, and is cut to 30.
    EXPECT_NEAR(seconds_of(context), 30.0, 0.1);
    EXPECT_EQ(card["clipAudioPath"],
              (mines() / fmt::format("{}_{}.mp3", draft_id, target)).string());
    // The cap holds for the context only: the target keeps its full 46.0 - 1.0 = 45 s.
    EXPECT_NEAR(seconds_of(card["clipAudioPath"]), 45.0, 0.1);
    EXPECT_EQ(card["text"], "a very long answer");
    EXPECT_EQ(card["startMs"], 1000);
    EXPECT_EQ(card["endMs"], 46000);
    EXPECT_EQ(result["contextText"], "Well, a very long answer");
    // A tone has no picture: the frame grab fails and mining goes on without an image.
    EXPECT_TRUE(card["clipImagePath"].is_null());
}

TEST_F(Mining, RefusalsLeaveNoDraft) {
    const auto media = make_tone("tone.wav", 2);
    const auto video = add_video(media.string());
    const auto line = add_line(video, 0.0, 1.0, "Hi");
    const auto blank = add_line(video, 1.0, 2.0, "   ");
    auto mine_error = [&](const json& ids, const json& kinds) {
        return error("sentence_mine_create",
                     {{"subtitleIds", ids}, {"targetSubtitleId", line}, {"kinds", kinds}});
    };
    // Kinds and ids are both empty here and the kinds error wins, so kinds are checked first.
    EXPECT_EQ(mine_error(json::array(), json::array()), "no card kinds selected");
    // The folder is there although the call was refused, so its presence does not mean that
    // something was mined.
    EXPECT_TRUE(fs::is_directory(mines()));
    // Kinds are matched by exact case.
    EXPECT_EQ(mine_error({line}, {"Dictation"}), "unknown card kind: Dictation");
    EXPECT_EQ(mine_error(json::array(), {"shadowing"}), "no subtitles selected");
    // One unknown id fails the whole call; the valid line beside it is not mined alone.
    EXPECT_EQ(mine_error({line, 4242}, {"shadowing"}), "Query returned no rows");
    EXPECT_EQ(mine_error({blank}, {"shadowing"}), "selection is empty");

    // Moved after it was registered, so the stored path now points at nothing.
    fs::rename(media, media_dir / "moved.wav");
    EXPECT_EQ(mine_error({line}, {"shadowing"}), "source media unavailable");
    // The count has no status filter, so it also proves that none of the refusals above left a
    // pending row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards"), 0);
}

TEST_F(Mining, EachItemsLinesStayWithTheirOwnMedia) {
    const auto first = add_video(make_tone("first.wav", 3).string(), "First");
    const auto second = add_video(make_tone("second.wav", 6).string(), "Second");
    const auto a = add_line(first, 0.5, 1.0, "From the first.");
    const auto b = add_line(second, 4.0, 5.0, "From the second,");
    const auto c = add_line(second, 5.0, 5.8, "still the second.");
    // The target decides the media: c belongs to the second item, so a is dropped, and b (4.0 s)
    // is put before c (5.0 s).
    const auto result = mine({a, c, b}, c, {"shadowing"});
    ASSERT_EQ(result["cards"].size(), 1u);
    const auto& card = result["cards"][0];
    EXPECT_EQ(card["videoId"], second);
    EXPECT_EQ(card["mediaTitle"], "Second");
    EXPECT_EQ(result["contextText"], "From the second, still the second.");
    // The context spans the second item's lines only, 4.0 to 5.8 s of its own file.
    EXPECT_NEAR(seconds_of(result["contextAudioPath"]), 1.8, 0.1);
    // The target is only 5.0 to 5.8 s of the wider context, so it gets a clip of its own.
    EXPECT_NEAR(seconds_of(card["clipAudioPath"]), 0.8, 0.1);

    // A target outside the selection: the first line's item, and the whole context as the card.
    const auto other = mine({b, a}, 999, {"shadowing"});
    // The request lists b first, yet a's item is used, so the first line is not the first one
    // requested. Here a has both the lower start time and the earlier insertion.
    EXPECT_EQ(other["cards"][0]["videoId"], first);
    EXPECT_EQ(other["cards"][0]["text"], "From the first.");
    // The unmatched target id is still written to the card as given.
    EXPECT_EQ(other["cards"][0]["subtitleId"], 999);
    EXPECT_EQ(other["cards"][0]["clipAudioPath"], other["contextAudioPath"]);
}

}  // namespace
}  // namespace vellumora::testing
