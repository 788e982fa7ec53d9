#include "platform/linux/portaudio_input.hpp"

#include "platform/linux/portaudio_library.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace vellumora::platform {
namespace {

class PortAudioStream final : public AudioInputStream {
  public:
    PortAudioStream(const PortAudio& library, AudioDataCallback data, AudioErrorCallback error,
                    int channels)
        : pa(library), on_data(std::move(data)), on_error(std::move(error)), channels(channels) {}
    ~PortAudioStream() override {
        stop();
        if (stream) pa.CloseStream(stream);
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    Result<void> open(const AudioInputConfig& config) {
        PaStreamParameters in{};
        in.device = pa.GetDefaultInputDevice();
        if (in.device == paNoDevice) return fail("no default input device");
        const PaDeviceInfo* info = pa.GetDeviceInfo(in.device);
        in.channelCount = config.channels;
        in.sampleFormat = paFloat32;
        in.suggestedLatency = info ? info->defaultLowInputLatency : 0.05;
        const PaError e = pa.OpenStream(&stream, &in, nullptr, config.sample_rate,
                                        paFramesPerBufferUnspecified, paNoFlag, &callback, this);
        if (e != paNoError) {
            stream = nullptr;
            return fail(pa.error_text(e));
        }
        return {};
    }

    Result<void> start() override {
        const PaError e = pa.StartStream(stream);
        if (e != paNoError) return fail(pa.error_text(e));
        running = true;
        return {};
    }

    void stop() override {
        if (!running.exchange(false)) return;
        // Pa_StopStream waits until the last callback has returned.
        const PaError e = pa.StopStream(stream);
        if (e != paNoError && on_error) on_error(pa.error_text(e));
    }

  private:
    static int callback(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags,
                        void* user) {
        auto* self = static_cast<PortAudioStream*>(user);
        if ((flags & paInputOverflow) && self->on_error) self->on_error("input overflow");
        if (input && self->on_data) {
            self->on_data(std::span<const float>(static_cast<const float*>(input),
                                                 frames * static_cast<unsigned long>(self->channels)));
        }
        return paContinue;
    }

    const PortAudio& pa;
    AudioDataCallback on_data;
    AudioErrorCallback on_error;
    int channels;
    PaStream* stream = nullptr;
    std::atomic<bool> running{false};
};

}  // namespace

bool PortAudioInput::has_default_device() {
    const auto pa = portaudio();
    return pa && (*pa)->GetDefaultInputDevice() != paNoDevice;
}

Result<AudioInputConfig> PortAudioInput::default_config() {
    const PortAudio& pa = *TRY(portaudio());
    const PaDeviceIndex device = pa.GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : pa.GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1) return fail("the default device has no input");
    AudioInputConfig c;
    c.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    c.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
    if (c.sample_rate == 0) return fail("the default device reports no sample rate");
    return c;
}

Result<std::unique_ptr<AudioInputStream>> PortAudioInput::build_stream(
    const AudioInputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error) {
    const PortAudio& pa = *TRY(portaudio());
    auto stream = std::make_unique<PortAudioStream>(pa, std::move(on_data), std::move(on_error),
                                                    config.channels);
    TRY(stream->open(config));
    return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace vellumora::platform
