#pragma once
// The microphone through PortAudio (ALSA, PulseAudio or JACK underneath). The library is set up
// on first use, with the start-up chatter its back ends print on the standard error stream
// silenced; a library that fails to start means no device.

#include "platform/audio_input.hpp"

namespace vellumora::platform {

class PortAudioInput final : public AudioInput {
  public:
    bool has_default_device() override;
    // The default device's default rate and at most two of its channels.
    Result<AudioInputConfig> default_config() override;
    Result<std::unique_ptr<AudioInputStream>> build_stream(const AudioInputConfig& config,
                                                           AudioDataCallback on_data,
                                                           AudioErrorCallback on_error) override;
};

}  // namespace vellumora::platform
