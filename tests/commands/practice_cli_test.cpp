// The voice-profile commands in the real program without a window, when the ONNX Runtime it is
// given is no library at all: the program starts, the profile can be read, enrolment answers why
// it cannot run, and nothing crashes.

#include <gtest/gtest.h>

#include "inference/onnx_runtime.hpp"
#include "practice/fixture.hpp"
#include "support/cli.hpp"

namespace vellumora::testing {
namespace {

class BrokenInference : public VoiceTest {};

TEST_F(BrokenInference, EnrolmentSaysLocalInferenceIsUnavailable) {
    install_models();
    const auto fake_library = work / "libonnxruntime.so.1";
    write_file(fake_library, "this is not a shared library\n");
    ScopedEnv library(inference::kOrtLibraryEnv, fake_library.string());

    auto got = run_cli({"call", "get_voice_profile", "{}"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(
        got.out,
        R"({"exists":false,"centroid":null,"total_duration_secs":0.0,"segment_count":0,"updated_at":0})"
        "\n");

    const auto wav = speech_wav("speech.wav");
    auto enrolled =
        run_cli({"call", "enroll_voice_from_file", R"({"audioPath": ")" + wav.string() + R"("})"});
    EXPECT_EQ(enrolled.status, 1) << enrolled.err;
    EXPECT_EQ(enrolled.out, "");
    const std::string want =
        "Local inference is unavailable: cannot open " + fake_library.string() + ": ";
    EXPECT_NE(enrolled.err.find("\n" + want), std::string::npos) << enrolled.err;
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "voice_profile.json"));
}

}  // namespace
}  // namespace vellumora::testing
