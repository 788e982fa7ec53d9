// Speech recognition of short utterances and long recordings, through the scripted recogniser:
// the silence gate and padding, the clean-up of non-speech marks, the embedded-to-whisper-cli
// fallback with a fake program, the cache slot, the long-form run's parameters, cancellation and
// errors, and the voice-activity compaction with its time map.

#include "speech/stt.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "speech/fake_whisper.hpp"
#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::speech {
namespace {

using testing::FakeRunScript;
using testing::FakeSegment;
using testing::FakeWhisperEngine;

// Drives speech recognition with a scripted engine that replays prepared segments and records its
// loads and calls, so the tests can check both the text returned and the parameters handed over.
// Short utterances go through a backend, either the embedded engine or a shell script posing as
// whisper-cli, then through the clean-up of marks. Long recordings go straight to the engine with
// options and a cancel flag; with voice activity on, the buffer is first shortened to its speech
// and the resulting times are mapped back through anchors. Script entries are used up in call
// order.
std::shared_ptr<FakeWhisperEngine> fake_engine(std::vector<FakeRunScript> runs = {FakeRunScript{}}) {
    auto e = std::make_shared<FakeWhisperEngine>();
    e->runs = std::move(runs);
    return e;
}

// Wraps the engine as the successful outcome of loading the library, the form in which
// init_stt_backend takes it.
Result<std::shared_ptr<WhisperEngine>> as_engine(std::shared_ptr<FakeWhisperEngine> e) {
    return std::shared_ptr<WhisperEngine>(std::move(e));
}

// The empty deleter lets a shared pointer refer to an engine on the test's stack without freeing
// it. The engine must therefore outlive the backend returned here.
SttBackend embedded_backend(FakeWhisperEngine& engine) {
    auto b = init_stt_backend(as_engine(std::shared_ptr<FakeWhisperEngine>(&engine, [](auto*) {})),
                              "/m/ggml-base.bin", std::nullopt);
    EXPECT_TRUE(b) << b.error().text();
    return *b;
}

TEST(StripNonSpeech, DropsLeadingAndTrailingMarksOnly) {
    // Marks are peeled off both ends until none is left, so three in a row before Yes all go,
    // while one between words stays. A bracket without its partner and a lone asterisk are
    // ordinary text. Runs of white space inside shrink to one space.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"[Music] Hello there (laughs)", "Hello there"},
        {"[Music]", ""},
        {"Hello [pause] there", "Hello [pause] there"},
        {"[unclosed text", "[unclosed text"},
        {"  *applause*  (laughs) [Music] Yes  ", "Yes"},
        {"Well\t\n  then", "Well then"},
        {"*sigh* fine *", "fine *"},
        {"(a) (b)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_non_speech(c.in), c.out) << c.in;
}

TEST(StripNonSpeech, LettersAndDigitsDecideWhetherTextIsLeft) {
    // The test goes by Unicode character class, not by ASCII range: a music note and dots do not
    // count, while accented letters, Chinese characters and digits of other scripts do.
    EXPECT_FALSE(has_letter_or_digit("\u266A"));
    EXPECT_FALSE(has_letter_or_digit("..."));
    EXPECT_FALSE(has_letter_or_digit(""));
    EXPECT_TRUE(has_letter_or_digit("\u00E9"));
    EXPECT_TRUE(has_letter_or_digit("\u4E2D"));
    EXPECT_TRUE(has_letter_or_digit("\u0663"));  // Arabic-Indic three
    EXPECT_TRUE(has_letter_or_digit("\u2167"));  // Roman numeral eight
}

TEST(TranscribePcm, SilenceIsNotRecognisedAndShortBuffersArePadded) {
    FakeWhisperEngine engine;
    engine.runs = {FakeRunScript{{{" Hello", 0, 100}}}};
    const SttBackend backend = embedded_backend(engine);

    // A second of pure zeros is a success with empty text, and the engine is not called at all.
    auto silent = transcribe_pcm(backend, std::vector<float>(16000, 0.0f), "en");
    ASSERT_TRUE(silent) << silent.error().text();
    EXPECT_EQ(*silent, "");
    EXPECT_TRUE(engine.calls().empty());
    EXPECT_EQ(*transcribe_pcm(backend, {}, "en"), "");

    // The level is low but not silent, so these 100 samples get past the gate.
    auto quiet = transcribe_pcm(backend, std::vector<float>(100, 0.01f), "en");
    ASSERT_TRUE(quiet) << quiet.error().text();
    EXPECT_EQ(*quiet, "Hello");
    ASSERT_EQ(engine.calls().size(), 1u);
    // Padding brings the buffer up to 17,600 samples, which is 1.1 s at 16 kHz.
    EXPECT_EQ(engine.calls()[0].samples, 17'600u);

    // One loud chunk anywhere opens the gate for the whole buffer.
    std::vector<float> late(20'000, 0.0f);
    // Samples 480 to 959 are 30 ms of sound near the start; the rest is zero. At 20,000 samples
    // the buffer is already longer than the padded length, so its size does not change.
    for (std::size_t i = 480; i < 960; ++i) late[i] = 0.5f;
    ASSERT_TRUE(transcribe_pcm(backend, late, "en"));
    EXPECT_EQ(engine.calls().back().samples, 20'000u);
}

TEST(TranscribePcm, EmbeddedRunsGreedyAndKeepsOnlySpeech) {
    FakeWhisperEngine engine;
    // The first call replays segments made up of marks alone, which clean up to nothing; the
    // second replays real speech.
    engine.runs = {FakeRunScript{{{" [Music]", 0, 50}, {" (laughs)", 50, 100}}},
                   FakeRunScript{{{"Bonjour ", 0, 50}, {"à tous", 50, 100}}}};
    const SttBackend backend = embedded_backend(engine);
    const std::vector<float> voice(16000, 0.1f);
    EXPECT_EQ(*transcribe_pcm(backend, voice, "en"), "");
    EXPECT_EQ(*transcribe_pcm(backend, voice, "fr"), "Bonjour à tous");
    const auto calls = engine.calls();
    const auto& p = calls.back().params;
    EXPECT_FALSE(p.beam_search);
    // Greedy decoding with a single candidate, in contrast to the beam search that long recordings
    // use by default.
    EXPECT_EQ(p.best_of, 1);
    EXPECT_EQ(p.language, "fr");
    EXPECT_LE(p.n_threads, 8);
    EXPECT_EQ(p.suppress_blank, std::optional<bool>(true));
    EXPECT_TRUE(p.suppress_nst);
    EXPECT_FALSE(p.translate || p.single_segment || p.print_progress || p.print_realtime ||
                 p.print_special || p.print_timestamps);
    // Short utterances load the model without flash attention.
    ASSERT_FALSE(engine.loads().empty());
    EXPECT_FALSE(engine.loads()[0].second);
}

TEST(TranscribePcm, EngineErrorsCarryTheirStep) {
    const std::vector<float> voice(16000, 0.1f);
    // The script's second field makes the inference fail and its third the creation of the state;
    // the prefix of the error tells the two apart. In the last row the run succeeds, but 0xFF
    // cannot occur in UTF-8, so reading the segment's text is what fails.
    const struct {
        FakeRunScript run;
        const char* text;
    } cases[] = {
        {FakeRunScript{{}, std::nullopt, "no memory"}, "Whisper create state: no memory"},
        {FakeRunScript{{}, "bad input"}, "Whisper inference: bad input"},
        {FakeRunScript{{{"\xff\xfe", 0, 10}}}, "Whisper segment text: the segment's text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        FakeWhisperEngine engine;
        engine.runs = {c.run};
        auto r = transcribe_pcm(embedded_backend(engine), voice, "en");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.text);
    }
}

// Lays out the build folder under the temporary home where find_whisper_cli looks. It starts
// empty, so no program is found until a test installs the script.
class WhisperCli : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        bin = home() / "whisper.cpp" / "build" / "bin";
        std::filesystem::create_directories(bin);
        args_file = dir->path() / "args.txt";
    }
    // A whisper-cli that records its arguments and the WAV's size, prints `out` and exits with
    // `status`.
    void install_cli(const std::string& out, int status, const std::string& err = "") {
        std::ofstream s(bin / "whisper-cli");
        // The script takes the WAV's path from its fourth argument, after -m, the model and -f, so
        // a change in argument order breaks it. The size is taken while the script runs, because
        // the folder with the WAV is removed afterwards. Both texts are set in single quotes and
        // must not contain one.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file.string()
          << "'\nwav=\"$4\"\nstat -c %s \"$wav\" >> '" << args_file.string() << "'\nprintf '%s' '"
          << out << "'\nprintf '%s' '" << err << "' >&2\nexit " << status << "\n";
        // Closed before anyone runs the script, so that its whole text has been written out.
        s.close();
        ::chmod((bin / "whisper-cli").c_str(), 0755);
    }
    std::vector<std::string> recorded_args() {
        std::ifstream in(args_file);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::filesystem::path bin;
    std::filesystem::path args_file;
};

TEST_F(WhisperCli, ModelTheEngineCannotLoadFallsBackToTheProgram) {
    FakeWhisperEngine engine;
    engine.load_errors["/m/ggml-base.bin"] = "bad magic";
    auto shared = std::shared_ptr<FakeWhisperEngine>(&engine, [](auto*) {});

    // The folder is still empty, so both ways fail, and the error has to give both reasons.
    auto none = init_stt_backend(as_engine(shared), "/m/ggml-base.bin", find_whisper_cli());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(),
              "No whisper-cli found and embedded init failed: Load whisper model "
              "/m/ggml-base.bin: bad magic");

    // The mark and the outer spaces show that the program's output goes through the same clean-up
    // as the engine's.
    install_cli("  [Music] Good morning  ", 0);
    const auto cli = find_whisper_cli();
    ASSERT_EQ(cli, (bin / "whisper-cli").string());
    auto backend = init_stt_backend(as_engine(shared), "/m/ggml-base.bin", cli);
    ASSERT_TRUE(backend) << backend.error().text();
    EXPECT_EQ(backend->kind, SttBackend::Kind::Subprocess);

    auto text = transcribe_pcm(*backend, std::vector<float>(8000, 0.2f), "en");
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, "Good morning");
    auto args = recorded_args();
    // Nineteen arguments, one to a line, and the WAV's size as the twentieth.
    ASSERT_EQ(args.size(), 20u);
    const std::string wav = args[3];
    // The path lies in a temporary folder, so a fixed word replaces it before the comparison; the
    // real path is kept for the check that the folder is gone.
    args[3] = "WAV";
    const std::vector<std::string> expected = {
        "-m", "/m/ggml-base.bin", "-f", "WAV", "-l", "en", "--no-timestamps", "--no-prints",
        "--threads", "8", "--processors", "1", "--beam-size", "1", "--best-of", "1",
        "--temperature", "0.0", "--suppress-nst"};
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 19), expected);
    // The padded buffer went as 16-bit samples after a 44-byte header; the private folder is gone.
    EXPECT_EQ(args[19], std::to_string(44 + 17'600 * 2));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(wav).parent_path()));

    // An engine that is unavailable altogether falls back the same way.
    auto off = init_stt_backend(fail("Speech recognition is unavailable: no library"),
                                "/m/ggml-base.bin", cli);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->kind, SttBackend::Kind::Subprocess);
}

TEST_F(WhisperCli, AProgramThatFailsIsAnErrorNotSilence) {
    // The script prints nothing on standard output, which would pass for silence if the exit
    // status were ignored.
    install_cli("", 1, "error: failed to open model");
    SttBackend b;
    // Filled in by hand so that the failure arises in the run itself and not while a backend is
    // being chosen.
    b.kind = SttBackend::Kind::Subprocess;
    b.model_path = "/m/missing.bin";
    b.cli_path = (bin / "whisper-cli").string();
    auto r = transcribe_pcm(b, std::vector<float>(16000, 0.2f), "de");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "whisper-cli failed (1): error: failed to open model");

    // The program cannot be started at all, so there is no exit status and the system's own reason
    // is given.
    b.cli_path = (bin / "nothing-here").string();
    r = transcribe_pcm(b, std::vector<float>(16000, 0.2f), "de");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "whisper-cli: No such file or directory");
}

TEST(SttCache, HoldsOneBackendForTheExactModelPath) {
    SttState state([] { return as_engine(fake_engine()); });
    EXPECT_EQ(state.stt_backend("/m/a.bin"), nullptr);
    auto a = std::make_shared<const SttBackend>(SttBackend{SttBackend::Kind::Subprocess, "/m/a.bin", "/cli", nullptr});
    state.store_backend(a);
    EXPECT_EQ(state.stt_backend("/m/a.bin"), a);
    // Paths are compared as they are, so a trailing space is enough for a miss.
    EXPECT_EQ(state.stt_backend("/m/a.bin "), nullptr);
    EXPECT_EQ(state.stt_backend("/m/b.bin"), nullptr);
    EXPECT_EQ(state.stt_backend("/m/a.bin"), a);  // a miss leaves the slot alone
    auto b = std::make_shared<const SttBackend>(SttBackend{SttBackend::Kind::Subprocess, "/m/b.bin", "/cli", nullptr});
    // There is a single slot: storing the second backend pushes the first one out, though the
    // pointer held here keeps that object alive.
    state.store_backend(b);
    EXPECT_EQ(state.stt_backend("/m/a.bin"), nullptr);
}

TEST(LongFormRun, HandsWhisperTheRunsOptions) {
    // Segment times are in hundredths of a second, so 120 to 250 becomes 1.2 to 2.5 s. The blank
    // middle segment must vanish from the result and from the live lines alike, and the spaces
    // around One are trimmed.
    auto engine = fake_engine({FakeRunScript{{{" One ", 120, 250}, {"   ", 250, 260}, {"Two", 260, 400}}}});
    auto model = *engine->load_model("/m/a.bin", {});
    std::atomic<bool> cancel{false};
    std::vector<std::string> live;
    WhisperOptions o = new_whisper_options("de", 2700);
    // Five billion does not fit a signed 32-bit integer, so the value must be held at the largest
    // one instead of wrapping round.
    o.duration_ms = 5'000'000'000ull;
    auto r = run_embedded_whisper(*engine, *model, std::vector<float>(32000, 0.1f), o, cancel,
                                  [&](const std::string& t, double s, double e) {
                                      live.push_back(t + "@" + std::to_string(s) + "-" + std::to_string(e));
                                  });
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].text, "One");
    EXPECT_DOUBLE_EQ((*r)[0].start, 1.2);
    EXPECT_DOUBLE_EQ((*r)[1].end, 4.0);
    EXPECT_EQ(live, (std::vector<std::string>{"One@1.200000-2.500000", "Two@2.600000-4.000000"}));
    const auto calls = engine->calls();
    const auto& p = calls[0].params;
    EXPECT_TRUE(p.beam_search);
    EXPECT_EQ(p.beam_size, 2);
    EXPECT_FLOAT_EQ(p.patience, -1.0f);
    EXPECT_EQ(p.n_threads, 8);
    EXPECT_EQ(p.language, "de");
    EXPECT_EQ(p.offset_ms, 2700);
    EXPECT_EQ(p.duration_ms, 2'147'483'647);  // capped
    EXPECT_TRUE(p.suppress_nst);
    EXPECT_FALSE(p.translate);

    // A beam of one switches to greedy decoding with one candidate. The missing live callback is
    // allowed too.
    o.beam_size = 1;
    ASSERT_TRUE(run_embedded_whisper(*engine, *model, std::vector<float>(100), o, cancel, nullptr));
    EXPECT_FALSE(engine->calls()[1].params.beam_search);
    EXPECT_EQ(engine->calls()[1].params.best_of, 1);
}

TEST(LongFormRun, TheCancelFlagWinsBeforeDuringAndAfter) {
    auto engine = fake_engine({FakeRunScript{{{"a", 0, 10}, {"b", 10, 20}}}});
    auto model = *engine->load_model("/m/a.bin", {});
    const std::vector<float> samples(1600);
    std::atomic<bool> cancel{true};
    auto before = run_embedded_whisper(*engine, *model, samples, new_whisper_options("en", {}),
                                       cancel, nullptr);
    ASSERT_FALSE(before);
    // Cancellation is a mark on the error, separate from its text, so a caller can tell it from a
    // real failure.
    EXPECT_TRUE(before.error().cancelled);
    EXPECT_TRUE(engine->calls().empty());

    // Set from the live line: whisper is asked to stop.
    cancel = false;
    // The callback raises the flag at the first segment, and the recorded call shows that the
    // engine saw the request to abort.
    auto during = run_embedded_whisper(*engine, *model, samples, new_whisper_options("en", {}),
                                       cancel, [&](const std::string&, double, double) { cancel = true; });
    ASSERT_FALSE(during);
    EXPECT_TRUE(during.error().cancelled);
    EXPECT_TRUE(engine->calls().back().aborted);

    // Set after the last segment: the finished run still counts as cancelled.
    cancel = false;
    // The script's fourth field is a hook that raises the flag once the segments are out, so
    // nothing is left for the engine to abort and the check after the run has to catch it.
    engine->runs = {FakeRunScript{{{"a", 0, 10}}, std::nullopt, std::nullopt, [&] { cancel = true; }}};
    auto after = run_embedded_whisper(*engine, *model, samples, new_whisper_options("en", {}),
                                      cancel, nullptr);
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().cancelled);
}

TEST(VadCompaction, OneSpanCopiesItsSamplesAndMapsLinearly) {
    std::vector<float> samples(60 * 16000);
    // Each sample holds its own index, so the values in the output show which stretch was copied.
    // Indexes up to 960,000 are exact in a float.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    // Spans are in hundredths of a second, 160 samples each at 16 kHz: 100 to 300 covers samples
    // 16,000 to 47,999.
    const SpeechSpanCs spans[] = {{100, 300}};
    const auto c = compact_speech(samples, spans);
    ASSERT_EQ(c.samples.size(), 32'000u);
    EXPECT_EQ(c.samples.front(), 16'000.0f);
    EXPECT_EQ(c.samples.back(), 47'999.0f);
    // An anchor pairs a time in the shortened buffer with the time in the recording. Besides the
    // two ends there is one every 20 hundredths, from 20 and 120 up to 180 and 280.
    TimeAnchors expected{{0, 100}};
    for (int k = 1; k <= 9; ++k) expected.emplace_back(20 * k, 100 + 20 * k);
    expected.emplace_back(200, 300);
    EXPECT_EQ(c.anchors, expected);
    EXPECT_EQ(remap_vad_time(100, c.anchors), 200);
}

TEST(VadCompaction, SpansAreJoinedWithContextAndSilence) {
    std::vector<float> samples(10 * 16000, 1.0f);
    const SpeechSpanCs spans[] = {{50, 80}, {300, 340}, {990, 1200}};
    const auto c = compact_speech(samples, spans);
    // 0.3 s + 0.1 s context, 0.1 s silence, 0.4 s + 0.1 s, 0.1 s silence, the last span up to
    // the end of the buffer (sample N - 1 excluded).
    const std::size_t first = 4800 + 1600;
    const std::size_t second = 6400 + 1600;
    // The last span claims to run to 12 s in a buffer of 10 s. It starts at sample 158,400 and
    // yields 1,599 samples.
    const std::size_t last = 160'000 - 1 - 158'400;
    ASSERT_EQ(c.samples.size(), first + 1600 + second + 1600 + last);
    EXPECT_EQ(c.samples[first], 0.0f);
    EXPECT_EQ(c.samples[first + 1600], 1.0f);
    // The gap maps onto the pause between the spans; times keep increasing.
    EXPECT_EQ(remap_vad_time(40, c.anchors), 80);
    // Position 40 is where the first span's speech and context end, and 50 is where the second
    // span begins. These ten hundredths therefore stand for the whole stretch from 80 to 300, and
    // the context after 80 does not move the end of the first span.
    EXPECT_EQ(remap_vad_time(50, c.anchors), 300);
    for (std::size_t i = 1; i < c.anchors.size(); ++i) {
        EXPECT_LE(c.anchors[i - 1].first, c.anchors[i].first);
        EXPECT_LE(c.anchors[i - 1].second, c.anchors[i].second);
    }
    // A span past the end of the buffer is skipped.
    const SpeechSpanCs past[] = {{2000, 2100}};
    // This span would begin at 20 s, twice the length of the buffer.
    EXPECT_TRUE(compact_speech(samples, past).samples.empty());
}

TEST(VadCompaction, RemapClampsAndInterpolates) {
    // Without anchors there is nothing to map, and the time comes back unchanged.
    EXPECT_EQ(remap_vad_time(1234, {}), 1234);
    const TimeAnchors a{{0, 500}, {100, 700}};
    // Halfway between the anchors at 0 and 100 gives halfway between 500 and 700; times outside
    // the anchors take the value of the nearer end.
    EXPECT_EQ(remap_vad_time(50, a), 600);
    EXPECT_EQ(remap_vad_time(-10, a), 500);
    EXPECT_EQ(remap_vad_time(150, a), 700);
    EXPECT_EQ(remap_vad_time(33, a), 566);  // truncated toward zero
    // Two anchors share position 10. An exact hit takes the first, giving 80, while 15 is worked
    // out from the second: halfway from 90 to 100 is 95.
    const TimeAnchors repeated{{0, 0}, {10, 80}, {10, 90}, {20, 100}};
    EXPECT_EQ(remap_vad_time(10, repeated), 80);
    EXPECT_EQ(remap_vad_time(15, repeated), 95);
}

TEST(LongFormRun, VoiceActivityCompactsTheBufferAndMapsTimesBack) {
    auto engine = fake_engine({FakeRunScript{{{"later", 100, 150}}}});
    // The fractions are dropped, leaving 100 to 300, which is why 32,000 samples reach the engine
    // below.
    engine->vad_spans = {{100.7f, 300.2f}};
    auto model = *engine->load_model("/m/a.bin", {});
    std::atomic<bool> cancel{false};
    int live = 0;
    auto r = run_embedded_whisper(*engine, *model, std::vector<float>(60 * 16000),
                                  new_vad_whisper_options("en", "/m/vad.bin"), cancel,
                                  [&](const std::string&, double, double) { ++live; });
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->size(), 1u);
    // The engine reports 100 to 150 within the shortened buffer; the speech began at 100, so the
    // times in the recording are 200 to 250, or 2.0 to 2.5 s.
    EXPECT_DOUBLE_EQ((*r)[0].start, 2.0);
    EXPECT_DOUBLE_EQ((*r)[0].end, 2.5);
    // A callback was passed in, but with voice activity on the engine is given none and no live
    // line comes out.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(engine->calls()[0].samples, 32'000u);
    const auto calls = engine->calls();
    EXPECT_FALSE(calls[0].had_segment_callback);
    const auto& p = calls[0].params;
    EXPECT_EQ(p.beam_size, 5);
    EXPECT_EQ(p.duration_ms, 90'000);

    // No speech: nothing is recognised at all.
    engine->vad_spans.clear();
    auto empty = run_embedded_whisper(*engine, *model, std::vector<float>(16000),
                                      new_vad_whisper_options("en", "/m/vad.bin"), cancel, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Still the one call from the first run.
    EXPECT_EQ(engine->calls().size(), 1u);

    engine->vad_detect_error = "broken";
    auto failed = run_embedded_whisper(*engine, *model, std::vector<float>(16000),
                                       new_vad_whisper_options("en", "/m/vad.bin"), cancel, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "VAD: broken");
    // The detection error is still set, yet the loading error is the one reported, because the
    // model has to load before anything can be detected.
    engine->vad_load_error = "bad file";
    failed = run_embedded_whisper(*engine, *model, std::vector<float>(16000),
                                  new_vad_whisper_options("en", "/m/vad.bin"), cancel, nullptr);
    EXPECT_EQ(failed.error().text, "Load VAD model /m/vad.bin: bad file");
    // With the loading error still in place, the search for the first speech gives no onset.
    EXPECT_FALSE(first_speech_onset(*engine, *model, std::vector<float>(16000), "/m/vad.bin", "en",
                                    cancel));
}

TEST(ReadWav16kMono, RefusesOtherRatesChannelsAndFormats) {
    testing::TempDir dir;
    const auto path = dir.path() / "a.wav";
    using testing::WavSampleFormat;
    // A null error marks a format that must be read. Rate and channels have one shared message
    // showing both values, while the sample format has its own; of the integer formats here 16-bit
    // passes and 24-bit does not.
    const struct {
        testing::WavSpec spec;
        const char* error;
    } cases[] = {
        {{8000, 1, WavSampleFormat::Pcm16}, "Expected 16 kHz mono WAV, got 8000 Hz × 1 ch"},
        {{16000, 2, WavSampleFormat::Pcm16}, "Expected 16 kHz mono WAV, got 16000 Hz × 2 ch"},
        {{16000, 1, WavSampleFormat::Pcm24}, "Unsupported WAV sample format: Int 24-bit"},
        {{16000, 1, WavSampleFormat::Float32}, nullptr},
        {{16000, 1, WavSampleFormat::Pcm16}, nullptr},
    };
    for (const auto& c : cases) {
        testing::write_wav(path, {0.5f, -0.25f}, c.spec);
        auto r = read_wav_16k_mono(path);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            ASSERT_TRUE(r) << r.error().text();
            ASSERT_EQ(r->size(), 2u);
            // The tolerance leaves room for 16-bit rounding, whose steps are about 0.00003.
            EXPECT_NEAR((*r)[0], 0.5f, 1e-4f);
            EXPECT_NEAR((*r)[1], -0.25f, 1e-4f);
        }
    }
    auto missing = read_wav_16k_mono(dir.path() / "none.wav");
    ASSERT_FALSE(missing);
    // The reason after the path comes from the system, so just the beginning is compared.
    EXPECT_TRUE(missing.error().text().starts_with("Open " + (dir.path() / "none.wav").string() + ": "));
}

TEST(LoadWavAndWhisper, AnUnreadableWavIsDeletedSoTheNextRunMakesItAgain) {
    testing::TempDir dir;
    FakeWhisperEngine engine;
    const auto wav = dir.path() / "audio_16k_ln.wav";
    testing::write_file(wav, "not a wav");
    auto r = load_wav_and_whisper(engine, wav, "/m/a.bin");
    ASSERT_FALSE(r);
    EXPECT_FALSE(std::filesystem::exists(wav));
    // The WAV is read before the model, so a bad file costs no model load.
    EXPECT_TRUE(engine.loads().empty());

    testing::write_wav(wav, {0.1f, 0.2f});
    // Now the audio is good and the model is at fault.
    engine.load_errors["/m/a.bin"] = "bad magic";
    r = load_wav_and_whisper(engine, wav, "/m/a.bin");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Load whisper model /m/a.bin: bad magic");
    EXPECT_TRUE(engine.loads()[0].second);  // long recordings load with flash attention
    // The WAV must survive this failure: it was readable, and making it again would not help the
    // model load.
    EXPECT_TRUE(std::filesystem::exists(wav));
}

}  // namespace
}  // namespace vellumora::speech
