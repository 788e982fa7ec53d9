#pragma once
// What speaking a sentence card asks of the speech-output area. The study area declares it;
// speech output implements it and registers it as state (`states.manage<study::CardSpeech>`);
// the study's entry in the areas table declares it needed.
//
// Every call blocks until its work has ended; callers run them on the pool for blocking work.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vellumora::study {

class CardSpeech {
  public:
    virtual ~CardSpeech() = default;
    // Renders `text` with the card speech settings into a WAV file and gives its path, or the
    // reason it cannot (for example an engine other than the local one).
    virtual Result<std::filesystem::path> synthesize_card_speech(const std::string& text,
                                                                 const std::string& card_id) = 0;
    // Plays the WAV file at full volume until it ends or card speech is stopped.
    virtual Result<void> play_wav_file(const std::filesystem::path& wav) = 0;
    // Speaks `text` with the fallback voice at full volume until it ends.
    virtual Result<void> speak_text(const std::string& text) = 0;
};

}  // namespace vellumora::study
