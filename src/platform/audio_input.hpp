#pragma once
// The microphone: the default input device, its default configuration, and an input stream of
// 32-bit float samples (interleaved by channel) that hands each buffer to a data callback and
// reports trouble to an error callback. The dictation, the pronunciation recorder, instant
// shadowing and voice chat all record through it.
//
// Members may be called from any thread; one stream is used by one owner at a time. The
// callbacks run on the audio system's own thread: they must not block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

struct AudioInputConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// One buffer of interleaved frames (channels × frames values).
using AudioDataCallback = std::function<void(std::span<const float> interleaved)>;
using AudioErrorCallback = std::function<void(const std::string& text)>;

class AudioInputStream {
  public:
    // Stops the stream first when it runs.
    virtual ~AudioInputStream() = default;
    [[nodiscard]] virtual Result<void> start() = 0;
    // Stops delivering buffers; returns once no callback runs any more.
    virtual void stop() = 0;
};

class AudioInput {
  public:
    virtual ~AudioInput() = default;
    [[nodiscard]] virtual bool has_default_device() = 0;
    // The default device's rate and channel count; the error is the library's text.
    [[nodiscard]] virtual Result<AudioInputConfig> default_config() = 0;
    // A stream on the default device (not started yet); the error is the library's text.
    [[nodiscard]] virtual Result<std::unique_ptr<AudioInputStream>> build_stream(
        const AudioInputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error) = 0;
};

}  // namespace vellumora::platform
