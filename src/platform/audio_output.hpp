#pragma once
// The speakers: the default output device, its default configuration, and an output stream of
// 32-bit float samples (interleaved by channel) whose fill callback writes each buffer the device
// asks for. Speech playback and voice chat's speaker play through it.
//
// Members may be called from any thread; one stream is used by one owner at a time. The fill
// callback runs on the audio system's own thread: it must not block.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

struct AudioOutputConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// Fills one buffer of interleaved frames (channels × frames values).
using AudioFillCallback = std::function<void(std::span<float> interleaved)>;

class AudioOutputStream {
  public:
    // Stops the stream first when it runs.
    virtual ~AudioOutputStream() = default;
    [[nodiscard]] virtual Result<void> start() = 0;
    // Stops asking for buffers; returns once no callback runs any more.
    virtual void stop() = 0;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    [[nodiscard]] virtual bool has_default_device() = 0;
    // The default device's rate and channel count; the error is the library's text.
    [[nodiscard]] virtual Result<AudioOutputConfig> default_config() = 0;
    // A stream on the default device (not started yet) with the default buffer size; the error
    // is the library's text.
    [[nodiscard]] virtual Result<std::unique_ptr<AudioOutputStream>> build_stream(
        const AudioOutputConfig& config, AudioFillCallback fill) = 0;
};

}  // namespace vellumora::platform
