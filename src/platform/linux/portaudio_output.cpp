#include "platform/linux/portaudio_output.hpp"

#include "platform/linux/portaudio_library.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace vellumora::platform {
namespace {

class PortAudioOutputStream final : public AudioOutputStream {
  public:
    PortAudioOutputStream(const PortAudio& library, AudioFillCallback fill, int channels)
        : pa(library), fill(std::move(fill)), channels(channels) {}
    ~PortAudioOutputStream() override {
        stop();
        if (stream) pa.CloseStream(stream);
    }
    PortAudioOutputStream(const PortAudioOutputStream&) = delete;
    PortAudioOutputStream& operator=(const PortAudioOutputStream&) = delete;

    Result<void> open(const AudioOutputConfig& config) {
        PaStreamParameters out{};
        out.device = pa.GetDefaultOutputDevice();
        if (out.device == paNoDevice) return fail("No audio output device");
        const PaDeviceInfo* info = pa.GetDeviceInfo(out.device);
        out.channelCount = config.channels;
        out.sampleFormat = paFloat32;
        out.suggestedLatency = info ? info->defaultLowOutputLatency : 0.05;
        const PaError e = pa.OpenStream(&stream, nullptr, &out, config.sample_rate,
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
        (void)pa.StopStream(stream);
    }

  private:
    static int callback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioOutputStream*>(user);
        std::span<float> buffer(static_cast<float*>(output),
                                frames * static_cast<unsigned long>(self->channels));
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        if (self->fill) self->fill(buffer);
        return paContinue;
    }

    const PortAudio& pa;
    AudioFillCallback fill;
    int channels;
    PaStream* stream = nullptr;
    std::atomic<bool> running{false};
};

}  // namespace

bool PortAudioOutput::has_default_device() {
    const auto pa = portaudio();
    return pa && (*pa)->GetDefaultOutputDevice() != paNoDevice;
}

Result<AudioOutputConfig> PortAudioOutput::default_config() {
    const PortAudio& pa = *TRY(portaudio());
    const PaDeviceIndex device = pa.GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : pa.GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1) return fail("the default device has no output");
    AudioOutputConfig c;
    c.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    c.channels = static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2));
    if (c.sample_rate == 0) return fail("the default device reports no sample rate");
    return c;
}

Result<std::unique_ptr<AudioOutputStream>> PortAudioOutput::build_stream(const AudioOutputConfig& config,
                                                                         AudioFillCallback fill) {
    const PortAudio& pa = *TRY(portaudio());
    auto stream = std::make_unique<PortAudioOutputStream>(pa, std::move(fill), config.channels);
    TRY(stream->open(config));
    return std::unique_ptr<AudioOutputStream>(std::move(stream));
}

}  // namespace vellumora::platform
