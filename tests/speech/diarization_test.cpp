// Voice activity and voice prints: the framing and state plumbing on scripted sessions, the span
// rules as tables, and the real Silero model and generated speaker models on the real runtime.

#include "speech/diarization.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "inference/onnx_runtime.hpp"
#include "speech/audio_features.hpp"
#include "speech/fake_session.hpp"
#include "support/model_files.hpp"
#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::speech {
namespace {

using fakes::RecordedRun;

// The test and the fake session share this record, so the runs stay readable after the session has
// moved into the model.
std::shared_ptr<std::vector<RecordedRun>> new_record() {
    return std::make_shared<std::vector<RecordedRun>>();
}

// Both ends of a pair are included, so {10, 19} sets ten frames to `on`. A pair must end below
// `frames`, since the index is not checked.
std::vector<float> probabilities(std::size_t frames,
                                 std::initializer_list<std::pair<int, int>> speech, float on = 0.8f,
                                 float off = 0.1f) {
    std::vector<float> p(frames, off);
    for (auto [from, to] : speech) {
        for (int k = from; k <= to; ++k) p[static_cast<std::size_t>(k)] = on;
    }
    return p;
}

TEST(SileroFraming, FramesContextStateAndRate) {
    auto record = new_record();
    SileroVad vad{fakes::scripted_vad({0.9f, 0.2f}, record)};
    // One sample more than a 512-sample frame forces a second, nearly empty one. The ramp gives
    // each sample its own value, so a copy shifted by a single place fails the comparisons below.
    std::vector<float> samples(513);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 1000.0f;

    auto p = silero_frame_probabilities(vad, samples);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, (std::vector<float>{0.9f, 0.2f}));
    ASSERT_EQ(record->size(), 2u);  // 513 samples make two frames
    const auto& first = (*record)[0];
    const auto& second = (*record)[1];
    // The order matters here: the fake fills its answers by position, the probability at 0 and the
    // next state at 1.
    EXPECT_EQ(first.output_names, (std::vector<std::string>{"output", "stateN"}));
    ASSERT_EQ(first.inputs.size(), 3u);
    EXPECT_EQ(first.inputs[0].name, "input");
    // 576 is 64 samples of context plus the 512 new ones.
    EXPECT_EQ(first.inputs[0].shape, (std::vector<std::int64_t>{1, 576}));
    EXPECT_EQ(first.inputs[1].name, "state");
    EXPECT_EQ(first.inputs[1].shape, (std::vector<std::int64_t>{2, 1, 128}));
    EXPECT_EQ(first.inputs[2].name, "sr");
    EXPECT_EQ(first.inputs[2].i64, (std::vector<std::int64_t>{16000}));

    // First frame: 64 zeros of context, then samples 0..511.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(first.inputs[0].f32[i], 0.0f);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(first.inputs[0].f32[64 + i], samples[i]);
    // Second frame: the first frame's last 64 samples, then sample 512 and zeros.
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(second.inputs[0].f32[i], samples[448 + i]);
    // Sample 512 follows the 64 context values directly. The frame's other 511 places have no
    // audio and must be zeros.
    EXPECT_EQ(second.inputs[0].f32[64], samples[512]);
    for (std::size_t i = 65; i < 576; ++i) ASSERT_EQ(second.inputs[0].f32[i], 0.0f);
    // The state starts at zero and is the model's own answer afterwards.
    for (float v : first.inputs[1].f32) ASSERT_EQ(v, 0.0f);
    // scripted_vad adds one to the state it is given, so the zeros of run 0 become ones in run 1
    // only if its answer was fed back.
    for (float v : second.inputs[1].f32) ASSERT_EQ(v, 1.0f);

    // The fake takes its run number from the record's size, so clearing the record also restarts
    // the scripted answers at the first one.
    record->clear();
    // Audio shorter than one frame is still run, as a single frame, and not dropped.
    ASSERT_TRUE(silero_frame_probabilities(vad, std::vector<float>(511)));
    EXPECT_EQ(record->size(), 1u);
    record->clear();
    // No samples is a success with no spans, and the model is not run at all.
    auto none = silero_vad_probabilities(vad, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(record->empty());
}

// Each case breaks one thing about the first run's answer, and the error text shows which check
// caught it.
TEST(SileroFraming, UnusableAnswersFailWithTheirTexts) {
    using inference::OutputTensor;
    struct Case {
        fakes::Answer answer;
        std::string error;
    };
    const Case cases[] = {
        {[](std::size_t, const RecordedRun&, std::vector<OutputTensor>& out) {
             // Only the state is filled, with the expected 2 * 1 * 128 = 256 values. out[0] stays
             // as the fake created it, without a probability.
             out[1] = fakes::f32_output(std::vector<float>(256));
             return Result<void>{};
         },
         "VAD: failed to extract probability"},
        {[](std::size_t, const RecordedRun&, std::vector<OutputTensor>& out) {
             // The probability is usable this time, so the failure has to come from the state,
             // which has 10 values where 256 belong.
             out[0] = fakes::f32_output({0.5f});
             out[1] = fakes::f32_output(std::vector<float>(10));
             return Result<void>{};
         },
         "VAD: failed to extract state"},
        {[](std::size_t, const RecordedRun&, std::vector<OutputTensor>&) -> Result<void> {
             // An error from the run itself must come through with its text unchanged.
             return fail("the run broke");
         },
         "the run broke"},
    };
    for (const auto& c : cases) {
        using inference::ElementType;
        SileroVad vad{std::make_unique<fakes::FakeSession>(
            std::vector<inference::TensorInfo>{},
            std::vector<inference::TensorInfo>{{"output", ElementType::Float32, {1, 1}},
                                               {"stateN", ElementType::Float32, {2, 1, 128}}},
            c.answer, new_record())};
        // 1000 samples would take two frames, but the answers are unusable from run 0 on, so the
        // whole call fails and gives no partial spans.
        auto spans = silero_vad_probabilities(vad, std::vector<float>(1000, 0.1f));
        ASSERT_FALSE(spans);
        EXPECT_EQ(spans.error().text(), c.error);
    }
}

// The table fixes the limits by pairs of neighbours: five frames against six, a gap of three
// against four, 0.75 against 0.7499. A changed limit or comparison therefore fails on one side of
// its pair.
TEST(SpeechSpans, Rules) {
    struct Case {
        const char* what;
        std::vector<float> p;
        // Start and end in seconds, after padding. Neighbouring spans may overlap: with a gap of
        // four, the first ends at frame 24 and the second starts at frame 12.
        std::vector<std::pair<float, float>> spans;
    };
    // Seconds per frame: 512 samples at 16000 per second.
    const float f = 0.032f;
    // Worked example: speech in frames 10 to 19 ends at the boundary 20. Eight frames of padding
    // give 2 and 28, so 2 * 0.032 = 0.064 s and 28 * 0.032 = 0.896 s. With speech up to frame 39
    // of 40 the padded end would be 48, and it is cut to 40.
    const Case cases[] = {
        {"ten frames, padded eight each side", probabilities(100, {{10, 19}}), {{0.064f, 0.896f}}},
        {"five frames are too few", probabilities(100, {{10, 14}}), {}},
        {"six frames are enough", probabilities(100, {{10, 15}}), {{2 * f, 24 * f}}},
        {"a gap of three is bridged", probabilities(100, {{10, 15}, {19, 24}}), {{2 * f, 33 * f}}},
        {"a gap of four splits",
         probabilities(100, {{10, 15}, {20, 25}}),
         {{2 * f, 24 * f}, {12 * f, 34 * f}}},
        {"0.75 counts as speech", probabilities(100, {{10, 19}}, 0.75f), {{0.064f, 0.896f}}},
        {"just below does not", probabilities(100, {{10, 19}}, 0.7499f), {}},
        {"padding stops at the edges", probabilities(30, {{2, 25}}), {{0.0f, 30 * f}}},
        {"speech to the end", probabilities(40, {{30, 39}}), {{22 * f, 40 * f}}},
        {"ending while counting silence", probabilities(40, {{30, 36}}), {{22 * f, 40 * f}}},
        {"too short at the end", probabilities(40, {{36, 39}}), {}},
        {"nothing", std::vector<float>(50, 0.1f), {}},
    };
    for (const auto& c : cases) {
        const auto spans = speech_spans(c.p);
        // The count has to match before the loop, which indexes both lists with the same i.
        ASSERT_EQ(spans.size(), c.spans.size()) << c.what;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_FLOAT_EQ(spans[i].start, c.spans[i].first) << c.what;
            EXPECT_FLOAT_EQ(spans[i].end, c.spans[i].second) << c.what;
        }
    }
}

TEST(SileroModel, FindsTheSpeechOfARealRecording) {
    // This comes before load_silero_vad, which needs the real runtime.
    testing::use_test_ort_library();
    testing::TempDir dir;
    const auto speech =
        testing::espeak_speech(dir.path(), "Good morning. I would like a cup of tea, please.");
    ASSERT_FALSE(speech.samples.empty());
    const auto placed = testing::write_speech_between_silence(dir.path() / "s.wav", speech, 2.0);

    auto vad = load_silero_vad(testing::test_silero_model());
    ASSERT_TRUE(vad) << vad.error().text();
    auto spans = silero_vad_probabilities(*vad, placed.samples);
    ASSERT_TRUE(spans) << spans.error().text();
    ASSERT_FALSE(spans->empty());
    // Start values that the first span replaces: a huge one for the minimum and zero for the
    // maximum.
    float first = 1e9f;
    float last = 0;
    for (const auto& s : *spans) {
        first = std::min(first, s.start);
        last = std::max(last, s.end);
        // The 0.256 s padding and a frame of slack.
        EXPECT_GE(s.start, 1.6f);
        EXPECT_LE(s.end, placed.last_voiced_secs + 0.5);
    }
    // The pause between the sentences may split the speech into several spans, so only the
    // outermost edges are compared with the voiced part. Padding may widen them, but they must not
    // cut into it.
    EXPECT_LE(first, placed.first_voiced_secs);
    EXPECT_GE(last, placed.last_voiced_secs);

    // Silence alone has no speech.
    auto quiet = silero_vad_probabilities(*vad, std::vector<float>(32000, 0.0f));
    // The same loaded model is used again after the speech. Finding nothing is a success with an
    // empty list, not an error.
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->empty());
}

TEST(EcapaEmbedding, EmptyAudioIs192ZerosWithoutARun) {
    auto record = new_record();
    // The scripted print is all ones, so the zeros expected below cannot have come from the model.
    auto model =
        ecapa_from_session(fakes::scripted_speaker("feats", std::vector<float>(192, 1.0f), record));
    ASSERT_TRUE(model);
    auto print = ecapa_embedding(*model, {});
    ASSERT_TRUE(print);
    EXPECT_EQ(*print, std::vector<float>(192, 0.0f));
    EXPECT_TRUE(record->empty());
}

TEST(EcapaEmbedding, TheInputNameChoosesTheLayout) {
    // 560 samples make two feature frames, the fewest that let a swapped band and time order show.
    std::vector<float> samples(560);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(static_cast<float>(i) * 0.3f);
    const auto feats = fbank_features(samples);
    ASSERT_EQ(feats.frames, 2u);
    // scripted_speaker declares the same input shape for both names, so the layout can only follow
    // from the name.
    for (const std::string name : {"feats", "x"}) {
        auto record = new_record();
        // {3, 4} has length 5, so scaling to unit length gives exactly the 0.6 and 0.8 expected
        // below.
        auto model = ecapa_from_session(fakes::scripted_speaker(name, {3.0f, 4.0f}, record));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->time_first, name == "feats");
        // The output name is taken from the session's own description.
        EXPECT_EQ(model->output_name, "embs");
        auto print = ecapa_embedding(*model, samples);
        ASSERT_TRUE(print) << print.error().text();
        EXPECT_EQ(*print, (std::vector<float>{0.6f, 0.8f}));
        ASSERT_EQ(record->size(), 1u);
        const auto& in = (*record)[0].inputs[0];
        EXPECT_EQ(in.name, name);
        if (name == "feats") {
            // Time first puts the 80 bands of a frame side by side: band b of frame t is at t * 80
            // + b, so index 80 opens frame 1.
            EXPECT_EQ(in.shape, (std::vector<std::int64_t>{1, 2, 80}));
            EXPECT_EQ(in.f32[1], feats.at(1, 0));   // frame 0, band 1
            EXPECT_EQ(in.f32[80], feats.at(0, 1));  // frame 1, band 0
        } else {
            // With bands first, the feature values go in as they are stored, without reordering.
            EXPECT_EQ(in.shape, (std::vector<std::int64_t>{1, 80, 2}));
            EXPECT_EQ(in.f32, feats.values);
        }
    }
}

TEST(EcapaEmbedding, ModelsWithoutNamesOrPrintsFail) {
    using inference::ElementType;
    // The null answer is never called: the missing names must be noticed while the model is built.
    // A run would throw, as an empty std::function does.
    auto no_inputs = ecapa_from_session(std::make_unique<fakes::FakeSession>(
        std::vector<inference::TensorInfo>{},
        std::vector<inference::TensorInfo>{{"o", ElementType::Float32, {}}}, nullptr,
        new_record()));
    ASSERT_FALSE(no_inputs);
    EXPECT_EQ(no_inputs.error().text(), "ECAPA-TDNN model has no inputs");
    auto no_outputs = ecapa_from_session(std::make_unique<fakes::FakeSession>(
        std::vector<inference::TensorInfo>{{"x", ElementType::Float32, {}}},
        std::vector<inference::TensorInfo>{}, nullptr, new_record()));
    ASSERT_FALSE(no_outputs);
    EXPECT_EQ(no_outputs.error().text(), "ECAPA-TDNN model has no outputs");

    // The Int64 output does not stop the model from being built. It shows up at the first
    // embedding, when the answer holds no float values.
    auto wrong_type = ecapa_from_session(std::make_unique<fakes::FakeSession>(
        std::vector<inference::TensorInfo>{{"x", ElementType::Float32, {}}},
        std::vector<inference::TensorInfo>{{"o", ElementType::Int64, {}}},
        [](std::size_t, const RecordedRun&, std::vector<inference::OutputTensor>& out) {
            out[0].type = inference::ElementType::Int64;
            out[0].i64 = {1, 2};
            return Result<void>{};
        },
        new_record()));
    ASSERT_TRUE(wrong_type);
    auto print = ecapa_embedding(*wrong_type, std::vector<float>(400, 0.1f));
    ASSERT_FALSE(print);
    EXPECT_EQ(print.error().text(), "Failed to extract ECAPA-TDNN embedding");
}

TEST(EcapaModel, GeneratedModelsGiveUnitPrintsOfTheMeanFeatures) {
    testing::use_test_ort_library();
    testing::TempDir dir;
    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f) +
                     0.1f * std::sin(static_cast<float>(i) * 0.9f);
    }
    // What the model computes: the mean over time of each band (0 once the means are removed, so
    // use a single frame, which keeps its raw energies), times the weights.
    const std::span<const float> one_frame(samples.data(), 399);
    // These features are computed apart from ecapa_embedding, and the expected print is built from
    // them.
    const auto feats = fbank_features(one_frame);
    const auto& w = testing::embedding_weights();
    std::vector<double> want(192, 0.0);
    for (std::size_t j = 0; j < 192; ++j) {
        // The weights are stored as 80 rows of 192, so band 1 and output 5 meet at 1 * 192 + 5 =
        // 197. With one frame the mean over time is the frame itself, so nothing is divided.
        for (std::size_t m = 0; m < 80; ++m) want[j] += feats.at(m, 0) * w[m * 192 + j];
    }
    double norm = 0;
    for (double v : want) norm += v * v;
    // ecapa_embedding returns a unit vector, so the expected values are divided by their length
    // too.
    norm = std::sqrt(norm);

    // Both layouts carry the same features and weights, so they must give the same print.
    for (bool time_first : {true, false}) {
        const auto path = dir.path() / (time_first ? "feats.onnx" : "x.onnx");
        testing::write_file(path, testing::embedding_model(time_first));
        auto model = load_ecapa(path);
        ASSERT_TRUE(model) << model.error().text();
        EXPECT_EQ(model->time_first, time_first);
        auto print = ecapa_embedding(*model, one_frame);
        ASSERT_TRUE(print) << print.error().text();
        ASSERT_EQ(print->size(), 192u);
        double length = 0;
        for (float v : *print) length += static_cast<double>(v) * v;
        EXPECT_NEAR(std::sqrt(length), 1.0, 1e-5);
        for (std::size_t j = 0; j < 192; ++j) EXPECT_NEAR((*print)[j], want[j] / norm, 1e-4) << j;

        // A whole second of audio runs too (band means removed: the print is whatever is left).
        auto longer = ecapa_embedding(*model, samples);
        // With the means removed, the averaged bands are close to zero and the print's direction
        // is mostly rounding. Only success and size can be checked.
        ASSERT_TRUE(longer) << longer.error().text();
        EXPECT_EQ(longer->size(), 192u);
    }
}

TEST(ModelLoading, MissingFilesAndBrokenModelsSayWhat) {
    testing::use_test_ort_library();
    testing::TempDir dir;
    const auto missing = dir.path() / "silero_vad.onnx";
    auto vad = load_silero_vad(missing);
    ASSERT_FALSE(vad);
    // The cause follows the general message after a colon, and both parts are compared in full.
    EXPECT_EQ(vad.error().text(),
              "Failed to load Silero VAD model. Ensure silero_vad.onnx is present.: Model file not "
              "found: " +
                  missing.string());
    const auto junk = dir.path() / "ecapa_tdnn.onnx";
    // The file exists, so loading gets past the missing-file check and fails on its content.
    testing::write_file(junk, "junk");
    auto ecapa = load_ecapa(junk);
    ASSERT_FALSE(ecapa);
    // rfind from position 0 tests for a prefix. The rest of the text is the cause, which is not
    // pinned here.
    EXPECT_EQ(ecapa.error().text().rfind(
                  "Failed to load ECAPA-TDNN model. Ensure ecapa_tdnn.onnx is present.: ", 0),
              0u)
        << ecapa.error().text();
}

// The fixture supplies a temporary home, so the default model paths lead into a folder the test
// can fill.
class DiarizationModelsFolder : public testing::TempHomeTest {};

TEST_F(DiarizationModelsFolder, MissingModelsAreNamedWithWhereToGetThem) {
    testing::use_test_ort_library();
    const auto folder = home() / ".cache" / "vellumora" / "models";
    EXPECT_EQ(models_cache_dir(), folder);
    EXPECT_EQ(silero_vad_model_path(), folder / "silero_vad.onnx");

    // With both files missing, the Silero model is the one reported.
    auto models = load_diarization_models();
    ASSERT_FALSE(models);
    std::vector<std::string> lines;
    std::string text = models.error().text();
    for (std::size_t at = 0;;) {
        auto nl = text.find('\n', at);
        // On the last line nl is npos, and substr stops at the end of the text.
        lines.push_back(text.substr(at, nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0],
              "Silero VAD model not found at " + (folder / "silero_vad.onnx").string() + ".");
    EXPECT_EQ(lines[1], "Download silero_vad.onnx from:");
    EXPECT_EQ(lines[3], "and place it in ~/.cache/vellumora/models/");

    std::filesystem::create_directories(folder);
    // With the first model in place, the next load must get as far as the second and name that
    // one.
    std::filesystem::copy_file(testing::test_silero_model(), folder / "silero_vad.onnx");
    models = load_diarization_models();
    ASSERT_FALSE(models);
    text = models.error().text();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "ECAPA-TDNN model not found at " + (folder / "ecapa_tdnn.onnx").string() + ".");
    EXPECT_NE(text.find("\nExport ecapa_tdnn.onnx from:\n"), std::string::npos);
    EXPECT_NE(
        text.find("  (wespeaker ResNet/ECAPA ONNX)\nand place it in ~/.cache/vellumora/models/"),
        std::string::npos);

    // The generated model takes time first, so the flag checked below shows that this file was
    // loaded.
    testing::write_file(folder / "ecapa_tdnn.onnx", testing::embedding_model(true));
    models = load_diarization_models();
    ASSERT_TRUE(models) << models.error().text();
    EXPECT_TRUE(models->ecapa.time_first);
}

}  // namespace
}  // namespace vellumora::speech
