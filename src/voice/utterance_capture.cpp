/*
 * Adapts a capture request to the microphone capture, blocking until the utterance is complete or
 * fails.
 */
#include "voice/utterance_capture.hpp"

#include <atomic>
#include <string>

#include "app/app.hpp"
#include "platform/audio_input.hpp"
#include "voice/turn_detector.hpp"

namespace vellumora::voice {

Result<std::vector<float>> MicrophoneUtteranceCapture::capture_utterance(
    const vocabulary::CaptureRequest& request) {
    // A request may leave a flag out: it is then one that nobody raises.
    std::atomic<bool> never_stopped{false};
    // Locals can stand in for the flags because the capture finishes before this function returns.
    std::atomic<bool> never_finished{false};
    const std::atomic<bool>& stop = request.stop ? *request.stop : never_stopped;
    std::atomic<bool>& finish = request.finish ? *request.finish : never_finished;
    CaptureHooks hooks;
    // Captures the flag itself, not the request. The levels hook stays null, so no meter is fed.
    hooks.speech_started = [flag = request.speech_started] {
        if (flag) flag->store(true);
    };
    return run_capture_stream(app.state<platform::AudioInput>(), stop, finish, std::move(hooks),
                              request.silence_frames);
}

}  // namespace vellumora::voice
