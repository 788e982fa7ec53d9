#pragma once
// The audio output on PortAudio: the default output device, 32-bit float, its default rate and
// channel count.

#include "platform/audio_output.hpp"

namespace vellumora::platform {

class PortAudioOutput final : public AudioOutput {
  public:
    bool has_default_device() override;
    Result<AudioOutputConfig> default_config() override;
    Result<std::unique_ptr<AudioOutputStream>> build_stream(const AudioOutputConfig& config,
                                                            AudioFillCallback fill) override;
};

}  // namespace vellumora::platform
