#include "platform/headless/recording_audio_output.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace vellumora::platform {

class RecordingOutputStream final : public AudioOutputStream {
  public:
    RecordingOutputStream(RecordingAudioOutput& owner, AudioOutputConfig config, AudioFillCallback fill)
        : owner(owner), config(config), fill(std::move(fill)) {}
    ~RecordingOutputStream() override { stop(); }

    Result<void> start() override {
        if (worker.joinable()) return {};
        running = true;
        worker = std::thread([this] { pull(); });
        return {};
    }
    void stop() override {
        running = false;
        if (worker.joinable()) worker.join();
    }

  private:
    void pull() {
        const std::size_t frames = std::max<std::size_t>(1, owner.buffer_frames);
        std::vector<float> buffer(frames * std::max<std::uint16_t>(1, config.channels));
        const auto period = std::chrono::duration<double>(
            static_cast<double>(frames) / std::max<std::uint32_t>(1, config.sample_rate) /
            std::max(owner.pace, 1e-6));
        auto next = std::chrono::steady_clock::now();
        while (running) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            fill(buffer);
            owner.keep(buffer);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    RecordingAudioOutput& owner;
    AudioOutputConfig config;
    AudioFillCallback fill;
    std::atomic<bool> running{false};
    std::thread worker;
};

RecordingAudioOutput::RecordingAudioOutput(AudioOutputConfig config, std::size_t buffer_frames, double pace)
    : config(config), buffer_frames(buffer_frames), pace(pace) {}

Result<std::unique_ptr<AudioOutputStream>> RecordingAudioOutput::build_stream(
    const AudioOutputConfig& stream_config, AudioFillCallback fill) {
    return std::make_unique<RecordingOutputStream>(*this, stream_config, std::move(fill));
}

std::vector<float> RecordingAudioOutput::played() const {
    std::scoped_lock guard(lock);
    return values;
}

void RecordingAudioOutput::clear() {
    std::scoped_lock guard(lock);
    values.clear();
}

void RecordingAudioOutput::keep(std::span<const float> v) {
    std::scoped_lock guard(lock);
    values.insert(values.end(), v.begin(), v.end());
}

}  // namespace vellumora::platform
