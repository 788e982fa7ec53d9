#pragma once
// The dictation's shared state object, registered fresh by the setup sequence; its cells come
// with the voice input.

#include <atomic>
#include <cstdint>

namespace vellumora::speech {

// The dictation's shared cells, read and written without a lock by the two commands and the
// capture loop.
struct VoiceInputState {
    // The session number whose recording should end; never reset, so each press of the button
    // needs a number other than the one last stopped.
    std::atomic<std::uint64_t> stop_request{0};
    // A dictation is in progress; only the one that set it clears it.
    std::atomic<bool> running{false};
};

}  // namespace vellumora::speech
