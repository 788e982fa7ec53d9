#pragma once
// The microphone for a card's spoken answer: one utterance by the voice session's end-of-turn
// rules, from the program's audio input. The vocabulary area asks for it as UtteranceCapture;
// the voice area registers it. Blocking; safe from any thread.

#include "vocabulary/voice_capture.hpp"

namespace vellumora::voice {

class MicrophoneUtteranceCapture final : public vocabulary::UtteranceCapture {
  public:
    explicit MicrophoneUtteranceCapture(App& app) : app(app) {}
    // Errors as run_capture_stream: "Aborted" (the stop flag), "No speech detected", "No audio
    // input device", the device's own texts.
    Result<std::vector<float>> capture_utterance(const vocabulary::CaptureRequest& request) override;

  private:
    App& app;
};

}  // namespace vellumora::voice
