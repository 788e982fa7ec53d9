#pragma once
// Stand-ins for the microphone and the launcher progress, for the tests and for a host without
// a sound card. The microphone plays a script: the samples of a WAV file, or tones and silences,
// at any rate and channel count, in buffers paced like a real device (or faster); once the script
// is over it goes on delivering silence, as an open microphone does. Thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_input.hpp"
#include "platform/taskbar.hpp"

namespace vellumora::platform {

struct AudioScript {
    std::uint32_t sample_rate = 16000;
    std::uint16_t channels = 1;
    // Interleaved frames to play (channels values per frame), then silence.
    std::vector<float> frames;
    std::size_t buffer_frames = 480;
    // 1.0 plays in real time; 10.0 ten times faster.
    double speed = 1.0;
    // Scripted failures, each with the library's text.
    bool no_device = false;
    std::optional<std::string> config_error;
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    // Reported through the error callback once, after the first buffer.
    std::optional<std::string> stream_error;
};

// Appends a sine tone of `seconds` at `frequency` Hz and `amplitude`, on the channels listed
// (all when empty); the other channels are silent.
void append_tone(AudioScript& script, double seconds, double frequency, float amplitude,
                 const std::vector<std::uint16_t>& on_channels = {});
void append_silence(AudioScript& script, double seconds);

// Reads a script from text: "wav:PATH" plays a WAV file (16-bit or float, any rate and channel
// count); otherwise space-separated words: "rate=48000", "channels=2", "speed=4",
// "tone=FREQ,SECONDS,AMPLITUDE[,CHANNEL]", "silence=SECONDS", "nodevice".
[[nodiscard]] Result<AudioScript> parse_audio_script(std::string_view text);

class ScriptedAudioInput final : public AudioInput {
  public:
    explicit ScriptedAudioInput(AudioScript script);

    bool has_default_device() override;
    Result<AudioInputConfig> default_config() override;
    Result<std::unique_ptr<AudioInputStream>> build_stream(const AudioInputConfig& config,
                                                           AudioDataCallback on_data,
                                                           AudioErrorCallback on_error) override;

    [[nodiscard]] int streams_built() const { return built.load(); }
    [[nodiscard]] int streams_running() const { return running->load(); }

  private:
    AudioScript script;
    std::atomic<int> built{0};
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
};

// The microphone of a host without a sound card: VELLUMORA_AUDIO_INPUT's script when set and
// readable, else a device that plays silence.
[[nodiscard]] std::shared_ptr<AudioInput> scripted_input_from_env();

class RecordingTaskbar final : public TaskbarProgress {
  public:
    void show(std::optional<int> percent) override;
    [[nodiscard]] std::vector<std::optional<int>> shown() const;

  private:
    mutable std::mutex lock;
    std::vector<std::optional<int>> log;
};

}  // namespace vellumora::platform
