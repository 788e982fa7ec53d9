#pragma once
// A fresh HOME with the voice models where the program looks for them (the real Silero model
// and a generated speaker model), a private system temporary folder to check that enrolment
// leaves nothing behind, and spoken audio made with espeak-ng.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "speech/diarization.hpp"
#include "support/model_files.hpp"
#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class VoiceTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        use_test_ort_library();
        tmp = dir->path() / "tmp";
        std::filesystem::create_directories(tmp);
        envs.push_back(std::make_unique<ScopedEnv>("TMPDIR", tmp.string()));
        work = dir->path() / "work";
        std::filesystem::create_directories(work);
    }

    // Silero, and with `speaker` the generated speaker model taking "feats".
    void install_models(bool speaker = true) {
        const auto folder = speech::models_cache_dir();
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(test_silero_model(), speech::silero_vad_model_path(),
                                   std::filesystem::copy_options::overwrite_existing);
        if (speaker) write_file(speech::ecapa_model_path(), embedding_model(true));
    }

    // A WAV of `text` spoken between two seconds of silence.
    std::filesystem::path speech_wav(const std::string& name,
                                     const std::string& text =
                                         "Good morning. I would like a "
                                         "cup of tea and a slice of toast, "
                                         "please.") {
        const auto speech = espeak_speech(work, text);
        const auto path = work / name;
        write_speech_between_silence(path, speech, 2.0);
        return path;
    }

    // The enrolment folders left in the system temporary folder (espeak-ng leaves files of its
    // own there, which are not counted).
    std::size_t temporary_entries() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp)) {
            if (e.path().filename().string().starts_with("vellumora-enroll-")) ++n;
        }
        return n;
    }

    std::filesystem::path tmp;
    std::filesystem::path work;
};

}  // namespace vellumora::testing
