// What the media commands derive from an item's media, through the headless host on real files
// made by ffmpeg: waveform and zoom levels, pitch and spectrogram, scrub sheets, the frame rate,
// clips and loudness. The logged stand-ins for ffmpeg and ffprobe show which runs happen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "fakes/http_fake.hpp"
#include "media/area.hpp"
#include "media/fixture.hpp"
#include "media/media_files.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Checks the media commands by three kinds of evidence: the bytes or JSON they answer, the files
// in an item's cache folder, and the logged runs of ffmpeg and ffprobe. The run counts tell an
// answer read from the cache from one that was built again, so tests clear the log after their own
// preparation. Binary answers are little records, and this helper copies one header or sample
// value out of them at a byte offset. Other tests start calls together to show that a build is
// shared, or swap in scripts to force a given program output.
template <class T>
T field(const std::string& body, std::size_t at) {
    // The caller keeps the offset plus the size of T inside the body, as nothing is checked here.
    // Copying the bytes avoids reading through a pointer that may not be aligned for T.
    T v{};
    std::memcpy(&v, body.data() + at, sizeof v);
    return v;
}

class MediaProcessing : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        programs = std::make_unique<LoggedPrograms>(dir->path());
    }
    void TearDown() override {
        programs.reset();
        MediaTest::TearDown();
    }

    // A byte answer; fails the test on a rejection or a JSON answer.
    std::string bytes(std::string_view name, json args) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        EXPECT_TRUE(o.bytes) << name;
        return o.body;
    }
    // The folder depends on the video id alone, not on the media path. Two files used under one id
    // therefore share cache files, which some tests rely on.
    std::filesystem::path cache_of(std::int64_t id) {
        return home() / ".cache" / "com.vellumora.player" / "media-cache" / std::to_string(id);
    }
    // The error code keeps a missing folder from throwing: it gives an empty list, the same as an
    // empty folder. Names are sorted because a directory has no fixed order.
    std::vector<std::string> files_in(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts several calls at once and waits for all of their answers.
    std::vector<Outcome> call_together(const std::vector<std::pair<std::string, json>>& calls) {
        std::mutex lock;
        std::condition_variable cv;
        // Each call has its own slot, so the answers come back in the order of the calls whatever
        // order they finish in.
        std::vector<std::optional<Outcome>> answers(calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // The responder refers to locals of this function. That holds because the function
            // does not return until each slot is filled.
            Invocation inv{calls[i].first, calls[i].second, &host->app(),
                           Responder([&, i](Outcome o) {
                               // Notifying under the lock keeps the condition variable alive: the
                               // waiter cannot see the last answer and return before this guard is
                               // released.
                               std::scoped_lock guard(lock);
                               answers[i] = std::move(o);
                               cv.notify_all();
                           })};
            EXPECT_TRUE(host->dispatcher().dispatch(std::move(inv)));
        }
        std::unique_lock guard(lock);
        // The predicate is tested before sleeping, so answers that arrived during the loop above
        // are not missed.
        cv.wait(guard, [&] {
            return std::all_of(answers.begin(), answers.end(),
                               [](auto& a) { return a.has_value(); });
        });
        std::vector<Outcome> out;
        for (auto& a : answers) out.push_back(std::move(*a));
        return out;
    }

    std::unique_ptr<LoggedPrograms> programs;
};

TEST_F(MediaProcessing, WaveformOfTenMinutesAndItsZoomLevels) {
    const auto media = media_dir / "ten.wav";
    make_tone_wav(media, 600);
    ok("open_video", {{"videoPath", media.string()}});
    // Opening the video may have run the programs too; the counts below concern the waveform
    // alone.
    programs->clear();

    const auto overview = bytes("get_waveform", {{"videoPath", media.string()}, {"videoId", 1}});
    // A 24-byte header and 8 bytes a peak. 600 s at 16000 samples a second are 9,600,000 samples,
    // and at 128 samples a peak that makes 75000 peaks: 75000 * 8 + 24 = 600024.
    EXPECT_EQ(overview.size(), 600024u);
    EXPECT_EQ(field<std::uint64_t>(overview, 0), 600000u);
    EXPECT_EQ(field<std::uint32_t>(overview, 8), 128u);
    EXPECT_EQ(field<std::uint32_t>(overview, 12), 32u);
    EXPECT_EQ(field<std::uint32_t>(overview, 16), 75000u);
    EXPECT_EQ(field<std::uint32_t>(overview, 20), 0u);
    // The file holds all four levels, at 32, 128, 512 and 2048 samples a peak: 300000 + 75000 +
    // 18750 + 4688 = 398438 peaks of 8 bytes, or 3187504 bytes, with 36 more beside them. The last
    // level rounds 4687.5 up.
    EXPECT_EQ(std::filesystem::file_size(cache_of(1) / "waveform.pek"), 3187540u);
    EXPECT_EQ(files_in(cache_of(1)), std::vector<std::string>{"waveform.pek"});
    auto conn = db::db_conn(pool());
    ASSERT_TRUE(conn);
    // Building the waveform also records the length of the audio in the item's row, in
    // milliseconds.
    EXPECT_EQ(
        *(*conn)->query_scalar<std::int64_t>("SELECT audio_duration_ms FROM videos WHERE id = 1"),
        600000);
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    const auto decode = programs->runs().at(0);
    EXPECT_NE(decode.find("-ac 1 -ar 16000 -vn -loglevel quiet -flush_packets 0 -f s16le pipe:1"),
              std::string::npos)
        << decode;

    struct Zoom {
        std::uint32_t target;
        std::uint32_t level_spp;
        std::size_t size;
    };
    // The level chosen is the coarsest one not above the target: 127 still gets 32, 128 gets 128
    // and 600 gets 512. A target of 0 falls back to the finest level and a huge one stops at 2048.
    for (const auto& z : {Zoom{0, 32, 2400024}, Zoom{127, 32, 2400024}, Zoom{128, 128, 600024},
                          Zoom{600, 512, 150024}, Zoom{4000000, 2048, 37528}}) {
        const auto body = bytes(
            "get_waveform_zoom",
            {{"videoPath", media.string()}, {"videoId", 1}, {"targetSamplesPerPeak", z.target}});
        EXPECT_EQ(body.size(), z.size) << z.target;
        EXPECT_EQ(field<std::uint32_t>(body, 8), z.level_spp) << z.target;
        EXPECT_EQ(field<std::uint32_t>(body, 12), 32u) << z.target;
        EXPECT_EQ(field<std::uint32_t>(body, 16), (z.size - 24) / 8) << z.target;
    }
    // Every request after the first was read from the file.
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    // Once the file exists the media is not needed.
    std::filesystem::remove(media);
    EXPECT_EQ(bytes("get_waveform_zoom",
                    {{"videoPath", media.string()}, {"videoId", 1}, {"targetSamplesPerPeak", 600}})
                  .size(),
              150024u);

    // A negative target is refused while the arguments are read, so it never reaches the choice of
    // a level.
    EXPECT_EQ(error("get_waveform_zoom",
                    {{"videoPath", media.string()}, {"videoId", 1}, {"targetSamplesPerPeak", -1}}),
              "invalid args `targetSamplesPerPeak` for command `get_waveform_zoom`: invalid value: "
              "integer `-1`, expected u32");
}

TEST_F(MediaProcessing, WaveformFailuresKeepNoFile) {
    const auto silent = media_dir / "silent.mp4";
    make_video(silent, 2);
    // A video without sound and a file that does not exist end alike, since neither yields any
    // samples.
    for (const auto& m : {silent, media_dir / "missing.wav"}) {
        EXPECT_EQ(error("get_waveform", {{"videoPath", m.string()}, {"videoId", 5}}),
                  "ffmpeg produced no PCM (no audio track?)");
    }
    EXPECT_TRUE(files_in(cache_of(5)).empty());
    // A damaged file is built again.
    const auto media = media_dir / "tone.wav";
    make_tone_wav(media, 4);
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one, after 5 bytes.
    write_file(cache_of(5) / "waveform.pek", std::string("QPEK\x02\0\0\0garbage", 15));
    const auto body = bytes("get_waveform", {{"videoPath", media.string()}, {"videoId", 5}});
    // Four seconds of the new tone, so the answer comes from the media and not from the damaged
    // file.
    EXPECT_EQ(field<std::uint64_t>(body, 0), 4000u);
}

TEST_F(MediaProcessing, ConcurrentFirstRequestsBuildOnce) {
    const auto media = media_dir / "tone.wav";
    make_tone_wav(media, 30);
    const json args = {{"videoPath", media.string()}, {"videoId", 3}};
    json zoom = args;
    zoom["targetSamplesPerPeak"] = 128;
    // The six calls need two builds: three want the peaks, at two zooms, and three want the pitch
    // or the spectrogram. All start on an empty cache.
    const auto answers = call_together({{"get_waveform", args},
                                        {"get_waveform_zoom", zoom},
                                        {"get_waveform", args},
                                        {"get_pitch_contour", args},
                                        {"get_spectrogram", args},
                                        {"get_pitch_contour", args}});
    for (const auto& a : answers) EXPECT_TRUE(a.ok && a.bytes) << a.body;
    // Calls with the same arguments must get the same bytes, whichever of them did the building.
    EXPECT_EQ(answers[0].body, answers[2].body);
    EXPECT_EQ(answers[3].body, answers[5].body);
    // One decode for the peaks, one for both analyses.
    EXPECT_EQ(programs->count("ffmpeg"), 2u);
    EXPECT_EQ(files_in(cache_of(3)),
              (std::vector<std::string>{"pitch.bin", "spec.bin", "waveform.pek"}));
}

TEST_F(MediaProcessing, TheExitPathStopsARunningDecode) {
    // The script gives two bytes and a marker file, then sleeps for a minute. Using exec makes the
    // sleep take over the script's process, so stopping that process leaves no child behind.
    const auto slow = dir->path() / "ffmpeg-slow";
    const auto wrote = dir->path() / "wrote";
    // The stop must come after the first bytes, or the run ends as one that gave none.
    write_script(slow, "printf 'ab'\ntouch '" + wrote.string() + "'\nexec sleep 60\n");
    ScopedEnv env("FFMPEG_BIN", slow.string());
    const auto started = std::chrono::steady_clock::now();
    std::vector<Outcome> answers;
    // The call blocks until it is answered, so it needs a thread of its own while this one stops
    // the decode.
    std::thread caller([&] {
        answers = call_together({{"get_waveform", {{"videoPath", "/x.wav"}, {"videoId", 8}}}});
    });
    // Both conditions are needed: the process must be registered for the stop to find it, and the
    // marker shows that its output has been written.
    ASSERT_TRUE(wait_until([&] {
        return state().ffmpeg_processes.size() == 1 && std::filesystem::exists(wrote);
    }));
    media::stop(host->app());
    caller.join();
    // Thirty seconds is half the script's sleep, so a decode that merely ran to its end would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_EQ(answers.size(), 1u);
    // The process was stopped and did not exit by itself, so there is no exit status to report.
    EXPECT_EQ(answers[0].body, "ffmpeg failed part-way through decoding (exit status unknown)");
    EXPECT_TRUE(files_in(cache_of(8)).empty());
}

TEST_F(MediaProcessing, WaveformViewModeIsStoredAsSent) {
    const auto f = make_file("a.mp4");
    ok("open_video", {{"videoPath", f.string()}});
    EXPECT_TRUE(ok("get_waveform_view_mode", {{"videoId", 1}}).is_null());
    // The mode is stored without checking it against known names, and an empty text is kept apart
    // from null.
    for (const char* mode : {"multi", "", "anything at all"}) {
        EXPECT_TRUE(ok("set_waveform_view_mode", {{"videoId", 1}, {"mode", mode}}).is_null());
        EXPECT_EQ(ok("get_waveform_view_mode", {{"videoId", 1}}), mode);
    }
    // Setting a mode for an unknown id succeeds and changes nothing, while reading one is an
    // error.
    EXPECT_TRUE(ok("set_waveform_view_mode", {{"videoId", 99}, {"mode", "multi"}}).is_null());
    EXPECT_EQ(error("get_waveform_view_mode", {{"videoId", 99}}), "Query returned no rows");
}

TEST_F(MediaProcessing, PitchAndSpectrogramOfTenSeconds) {
    const auto media = media_dir / "tone.wav";
    make_tone_wav(media, 10, 200);
    const json args = {{"videoPath", media.string()}, {"videoId", 2}};
    const auto spec = bytes("get_spectrogram", args);
    // A 20-byte header and one byte for each of 128 * 998 cells: 127744 + 20 = 127764. The header
    // repeats the cell count at offset 16.
    EXPECT_EQ(spec.size(), 127764u);
    EXPECT_EQ(field<float>(spec, 0), 10.0f);
    EXPECT_EQ(field<std::uint32_t>(spec, 4), 128u);
    EXPECT_EQ(field<std::uint32_t>(spec, 8), 998u);
    EXPECT_EQ(field<float>(spec, 12), 8000.0f);
    EXPECT_EQ(field<std::uint32_t>(spec, 16), 127744u);
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    // The decode comes after the probe of the length.
    const auto decode = programs->runs().back();
    EXPECT_NE(decode.find("-ac 1 -ar 16000 -vn -loglevel quiet -flush_packets 0 -f f32le pipe:1"),
              std::string::npos);

    // The first call made both files; this one only reads.
    const auto pitch = bytes("get_pitch_contour", args);
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    // A 16-byte header and one float for each of the 998 frames, the same frame count as the
    // spectrogram: 998 * 4 + 16 = 4008.
    EXPECT_EQ(pitch.size(), 4008u);
    EXPECT_EQ(field<float>(pitch, 0), 10.0f);
    EXPECT_EQ(field<std::uint32_t>(pitch, 12), 998u);
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < 998; ++i) {
        const float v = field<float>(pitch, 16 + 4 * i);
        // A frame with no pitch holds -1. Such frames are skipped here, and the count after the
        // loop makes sure that few were.
        if (v == -1.0f) continue;
        ++voiced;
        // Pitch is given in semitones from 440 Hz: for the 200 Hz tone, 12 * log2(200 / 440) is
        // about -13.65.
        EXPECT_NEAR(v, -13.65f, 0.05f) << i;
    }
    EXPECT_GT(voiced, 990u);
    // The header has one pitch for the whole item, which for a steady tone equals that of its
    // frames.
    EXPECT_NEAR(field<float>(pitch, 4), -13.65f, 0.05f);

    // Either command makes a missing file again; the other one is read.
    std::filesystem::remove(cache_of(2) / "spec.bin");
    // The pitch file is still there, but the pair is only used when whole, so this call decodes
    // again and writes both. The spectrogram call after it then needs no run.
    EXPECT_EQ(bytes("get_pitch_contour", args), pitch);
    EXPECT_EQ(programs->count("ffmpeg"), 2u);
    EXPECT_EQ(bytes("get_spectrogram", args), spec);
    EXPECT_EQ(programs->count("ffmpeg"), 2u);

    const auto silent = media_dir / "silent.mp4";
    make_video(silent, 2);
    // Both commands share the failure as they share the decode, and neither leaves a file.
    for (const char* name : {"get_pitch_contour", "get_spectrogram"}) {
        EXPECT_EQ(error(name, {{"videoPath", silent.string()}, {"videoId", 9}}),
                  "No audio data — does the video have an audio track?");
    }
    EXPECT_TRUE(files_in(cache_of(9)).empty());
}

TEST_F(MediaProcessing, ScrubSheetOfTenMinutes) {
    const auto video = media_dir / "v600.mp4";
    make_video(video, 600);
    const json args = {{"videoPath", video.string()}, {"videoId", 4}};
    const auto sprite = ok("ensure_scrub_sprite", args);
    EXPECT_EQ(sprite["spritePath"], (cache_of(4) / "scrub.jpg").string());
    const auto& index = sprite["index"];
    EXPECT_EQ(index["version"], 1);
    EXPECT_EQ(index["cols"], 10);
    EXPECT_EQ(index["rows"], 12);
    EXPECT_EQ(index["cellW"], 160);
    EXPECT_EQ(index["cellH"], 90);
    // The sheet has 10 * 12 = 120 cells, so 600 s gives one picture every 5 s. The last cell is
    // number 119, at 119 * 5 = 595 s.
    ASSERT_EQ(index["times"].size(), 120u);
    EXPECT_EQ(index["times"][119], 595.0);
    EXPECT_EQ(index["sourceSize"], std::filesystem::file_size(video));
    // The index in the answer is the same JSON as the file beside the picture, which later calls
    // can answer from.
    EXPECT_EQ(json::parse(read_file(cache_of(4) / "scrub.json")), index);
    EXPECT_EQ(files_in(cache_of(4)), (std::vector<std::string>{"scrub.jpg", "scrub.json"}));
    // One probe finds the length, from which the interval in the filter follows, and one ffmpeg
    // run makes the whole sheet.
    EXPECT_EQ(programs->count("ffprobe"), 1u);
    ASSERT_EQ(programs->count("ffmpeg"), 1u);
    EXPECT_NE(
        programs->runs().back().find(
            " -an -sn -vf fps=1/5.000,showinfo,scale=160:90:force_original_aspect_ratio="
            "decrease,pad=160:90:(ow-iw)/2:(oh-ih)/2,tile=10x12 -frames:v 1 -q:v 4 -f image2 "),
        std::string::npos)
        << programs->runs().back();

    // A second call answers from the files without any run; touching the media rebuilds.
    EXPECT_EQ(ok("ensure_scrub_sprite", args), sprite);
    // Still the one probe and the one ffmpeg run of the first call.
    EXPECT_EQ(programs->runs().size(), 2u);
    // Moving the time leaves the size as it was, so the modification time alone must be enough to
    // make the sheet stale.
    std::filesystem::last_write_time(
        video, std::filesystem::last_write_time(video) + std::chrono::seconds(5));
    const auto again = ok("ensure_scrub_sprite", args);
    EXPECT_NE(again["index"]["sourceMtimeMs"], sprite["index"]["sourceMtimeMs"]);
    EXPECT_EQ(programs->count("ffmpeg"), 2u);

    // Simultaneous first calls for one item run ffmpeg once.
    programs->clear();
    // The cached sheet is removed so that both calls find nothing and compete for the build.
    std::filesystem::remove_all(cache_of(4));
    const auto both = call_together({{"ensure_scrub_sprite", args}, {"ensure_scrub_sprite", args}});
    EXPECT_TRUE(both[0].ok && both[1].ok) << both[0].body << both[1].body;
    EXPECT_EQ(both[0].body, both[1].body);
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
}

TEST_F(MediaProcessing, ScrubSheetFailures) {
    const auto audio = media_dir / "tone.wav";
    make_tone_wav(audio, 3);
    const auto text = error("ensure_scrub_sprite", {{"videoPath", audio.string()}, {"videoId", 6}});
    // Sound without a picture can make ffmpeg fail or end without a frame, so either message is
    // accepted.
    EXPECT_TRUE(text == "sprite: no frames extracted (no video stream?)" ||
                text.starts_with("sprite: ffmpeg failed: "))
        << text;
    EXPECT_TRUE(files_in(cache_of(6)).empty());

    const auto video = media_dir / "v.mp4";
    make_video(video, 20);
    // This first puts a good sheet under id 6. The failing call that follows uses the same id, and
    // the sheet must outlast it.
    ok("ensure_scrub_sprite", {{"videoPath", video.string()}, {"videoId", 6}});
    EXPECT_EQ(error("ensure_scrub_sprite",
                    {{"videoPath", (media_dir / "gone.mp4").string()}, {"videoId", 6}}),
              "scrub sprite: could not determine duration");
    EXPECT_EQ(files_in(cache_of(6)), (std::vector<std::string>{"scrub.jpg", "scrub.json"}));
}

TEST_F(MediaProcessing, FrameRate) {
    struct Case {
        const char* probe_output;
        json answer;
    };
    const auto fake = dir->path() / "ffprobe-says";
    // The rate is a fraction or a plain number, with blanks around it ignored: 30000 / 1001 is
    // rounded to 29.97003. A zero divisor, text that is no number and a rate as high as 240 give
    // null.
    for (const auto& c : {Case{"30000/1001\n", 29.97003}, Case{"25/1", 25.0},
                          Case{"240/1", nullptr}, Case{"0/0", nullptr}, Case{"  12.5 \n", 12.5},
                          Case{"", nullptr}, Case{"N/A", nullptr}, Case{"30/0", nullptr}}) {
        // The text becomes the format of printf, so a case must not contain a percent sign or a
        // single quote.
        write_script(fake, std::string("printf '") + c.probe_output + "'\n");
        ScopedEnv env("FFPROBE_BIN", fake.string());
        const auto o = call("get_video_fps", {{"videoPath", "/any"}});
        ASSERT_TRUE(o.ok) << o.body;
        EXPECT_EQ(json::parse(o.body), c.answer) << c.probe_output;
        // The raw body is compared here, because a parsed number would hide how many digits were
        // written.
        if (std::string(c.probe_output) == "30000/1001\n") EXPECT_EQ(o.body, "29.97003");
    }
    const auto video = media_dir / "v.mp4";
    make_video(video, 2);
    // A whole rate keeps its decimal point in the answer.
    EXPECT_EQ(call("get_video_fps", {{"videoPath", video.string()}}).body, "1.0");
    const auto audio = media_dir / "a.wav";
    make_tone_wav(audio, 1);
    // Media without a picture and media that is missing answer null, so a caller cannot tell the
    // two apart and gets no error.
    EXPECT_EQ(call("get_video_fps", {{"videoPath", audio.string()}}).body, "null");
    EXPECT_EQ(call("get_video_fps", {{"videoPath", (media_dir / "gone.mp4").string()}}).body,
              "null");
}

TEST_F(MediaProcessing, ClipsOnlyToChosenTargets) {
    const auto source = media_dir / "talk.mp4";
    make_video(source, 4, true);
    const auto out = media_dir / "clip.mp3";
    auto args = [&](std::int64_t start, std::int64_t end, bool video,
                    const std::filesystem::path& to) {
        return json{{"videoPath", source.string()},
                    {"startMs", start},
                    {"endMs", end},
                    {"outPath", to.string()},
                    {"asVideo", video}};
    };
    // The target has not been chosen at this point either, so the message shows that the source is
    // checked first.
    EXPECT_EQ(error("export_media_clip", {{"videoPath", (media_dir / "gone.mp4").string()},
                                          {"startMs", 0},
                                          {"endMs", 1000},
                                          {"outPath", out.string()},
                                          {"asVideo", false}}),
              "source media unavailable");
    EXPECT_EQ(error("export_media_clip", args(0, 1000, false, out)),
              out.string() + " was not chosen through a save dialog, so no clip is written there.");
    EXPECT_FALSE(std::filesystem::exists(out));
    // The refusal comes before ffmpeg is started, not after it has written something.
    EXPECT_EQ(programs->count("ffmpeg"), 0u);

    // As the shell's save dialog records the learner's choice.
    picked().remember_save_target(out.string());
    struct Cut {
        std::int64_t start, end;
        const char* ss;
        const char* t;
    };
    // A clip is at most 90 s, so 190 s is cut down. A negative start becomes 0 before the length
    // is taken, giving 1000 ms and not 1500. An empty or reversed range still gives 1 ms.
    for (const auto& c : {Cut{10000, 200000, "10.000", "90.000"}, Cut{-500, 1000, "0.000", "1.000"},
                          Cut{1500, 1500, "1.500", "0.001"}, Cut{1500, 200, "1.500", "0.001"}}) {
        programs->clear();
        // The target was recorded once and serves all four exports, each writing over the last.
        EXPECT_TRUE(ok("export_media_clip", args(c.start, c.end, false, out)).is_null());
        ASSERT_EQ(programs->count("ffmpeg"), 1u);
        // The file: prefix makes ffmpeg take the rest as a file name, even if it contains a colon.
        EXPECT_NE(programs->runs()[0].find(std::string("-accurate_seek -ss ") + c.ss +
                                           " -i file:" + source.string() + " -t " + c.t +
                                           " -vn -c:a libmp3lame -q:a 3 file:" + out.string()),
                  std::string::npos)
            << programs->runs()[0];
    }
    const auto mp4 = media_dir / "clip.mp4";
    // The choice recorded above was for the mp3 path, so the video target is recorded as well.
    picked().remember_save_target(mp4.string());
    EXPECT_TRUE(ok("export_media_clip", args(0, 2000, true, mp4)).is_null());
    EXPECT_NE(programs->runs().back().find("-c:v libx264 -b:v 6M -pix_fmt yuv420p -c:a aac"),
              std::string::npos);
    EXPECT_GT(std::filesystem::file_size(mp4), 0u);
}

TEST_F(MediaProcessing, LoudnessFromTheSummaryOnceAPath) {
    const auto media = media_dir / "tone.wav";
    make_tone_wav(media, 5, 440);
    // ffmpeg's own summary for the same file.
    const auto report = dir->path() / "report.txt";
    // This reference run comes before the log is cleared, so it cannot count towards the runs
    // below.
    run_shell("ffmpeg -hide_banner -nostats -i " + quoted(media) + " -af ebur128 -f null - 2> " +
              quoted(report));
    std::smatch m;
    const std::string text = read_file(report);
    // The filter also prints running values while it works, which look the same. Starting at the
    // last summary makes the search find the final one.
    const std::string summary = text.substr(text.rfind("Summary:"));
    // The match refers into the summary string, so that string has to outlive the later uses of m.
    ASSERT_TRUE(std::regex_search(summary, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")));
    programs->clear();

    const json args = {{"inputPath", media.string()}};
    EXPECT_DOUBLE_EQ(ok("analyze_loudness", args).get<double>(), std::stod(m[1]));
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    EXPECT_NE(programs->runs()[0].find("-af ebur128=framelog=verbose -f null -"),
              std::string::npos);
    // The count below stays at 1: the second answer was kept from the first run.
    EXPECT_DOUBLE_EQ(ok("analyze_loudness", args).get<double>(), std::stod(m[1]));
    EXPECT_EQ(programs->count("ffmpeg"), 1u);
    // Another spelling is another key.
    ok("analyze_loudness", {{"inputPath", (media_dir / "." / "tone.wav").string()}});
    // The kept value belongs to the path as it was written, and the extra dot makes a different
    // text for the same file.
    EXPECT_EQ(programs->count("ffmpeg"), 2u);

    const auto missing =
        error("analyze_loudness", {{"inputPath", (media_dir / "gone.wav").string()}});
    EXPECT_TRUE(missing.starts_with("Could not parse LUFS from ffmpeg output.\nstderr tail: "))
        << missing;
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos);
    // At most 400 bytes of ffmpeg's error output are passed on after the fixed text.
    EXPECT_LE(missing.size(),
              std::strlen("Could not parse LUFS from ffmpeg output.\nstderr tail: ") + 400);
    // Nothing was kept for the failure.
    error("analyze_loudness", {{"inputPath", (media_dir / "gone.wav").string()}});
    // Two runs for the two spellings and two for the missing file, which was tried again because a
    // failure is not remembered.
    EXPECT_EQ(programs->count("ffmpeg"), 4u);
}

// A media path names a local regular file whatever it says: an address is never fetched, a
// protocol never opened, and a named pipe is refused before ffmpeg or ffprobe could wait on it.
TEST_F(MediaProcessing, MediaPathsAreLocalRegularFilesOnly) {
    FakeHttpServer web;
    const auto a = media_dir / "a.wav";
    const auto b = media_dir / "b.wav";
    make_tone_wav(a, 1);
    make_tone_wav(b, 1);
    const auto fifo = media_dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Ends a run stuck opening the pipe: a writer comes and goes, so the reader sees the end.
    auto release_pipe = [&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    };
    // The second path joins two real files, so it would give sound if ffmpeg were allowed to read
    // it as a protocol.
    const std::string paths[] = {web.base_url() + "/x.wav",
                                 "concat:" + a.string() + "|" + b.string(), fifo.string()};
    struct Command {
        const char* name;
        const char* key;
        bool with_id;
    };
    const Command commands[] = {
        {"get_waveform", "videoPath", true},      {"get_pitch_contour", "videoPath", true},
        {"get_spectrogram", "videoPath", true},   {"ensure_scrub_sprite", "videoPath", true},
        {"analyze_loudness", "inputPath", false}, {"get_video_fps", "videoPath", false}};
    for (const auto& path : paths) {
        for (const auto& c : commands) {
            json args = {{c.key, path}};
            if (c.with_id) args["videoId"] = 9;
            // The call runs on another thread so that a command stuck on the pipe shows up as a
            // timeout and not as a hanging test.
            auto answer = std::async(std::launch::async, [&] { return call(c.name, args); });
            if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << c.name << " still waits on " << path;
                // Leaving the loop body would wait for the call anyway, so the pipe is released
                // again and again until the call returns. A command may open it more than once.
                while (answer.wait_for(std::chrono::milliseconds(100)) !=
                       std::future_status::ready) {
                    release_pipe();
                }
            }
            const Outcome o = answer.get();
            // The frame rate command has no error for unusable media and answers null instead.
            if (std::string_view(c.name) == "get_video_fps") {
                EXPECT_EQ(o.body, "null") << path;
            } else {
                EXPECT_FALSE(o.ok) << c.name << " answered for " << path;
            }
        }
    }
    // No request reached the server and no cache file was made under the id, so the refusals left
    // no trace.
    EXPECT_TRUE(web.requests().empty());
    EXPECT_TRUE(files_in(cache_of(9)).empty());
}

}  // namespace
}  // namespace vellumora::testing
