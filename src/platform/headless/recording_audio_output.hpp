#pragma once
// An output device without hardware: a stream pulls buffers of a set size at the pace of a set
// rate and channel count (or faster, for tests) and keeps every value it was given, so a test
// hears what would have played.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/audio_output.hpp"

namespace vellumora::platform {

class RecordingAudioOutput final : public AudioOutput {
  public:
    // `pace`: how much faster than real time buffers are pulled (1 = real time).
    RecordingAudioOutput(AudioOutputConfig config, std::size_t buffer_frames = 480, double pace = 1.0);

    bool has_default_device() override { return true; }
    Result<AudioOutputConfig> default_config() override { return config; }
    Result<std::unique_ptr<AudioOutputStream>> build_stream(const AudioOutputConfig& config,
                                                            AudioFillCallback fill) override;

    // Every interleaved value the streams were given, in order.
    [[nodiscard]] std::vector<float> played() const;
    void clear();

  private:
    friend class RecordingOutputStream;
    void keep(std::span<const float> values);

    AudioOutputConfig config;
    std::size_t buffer_frames;
    double pace;
    mutable std::mutex lock;
    std::vector<float> values;
};

}  // namespace vellumora::platform
