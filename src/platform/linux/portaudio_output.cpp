#include "platform/linux/portaudio_output.hpp"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace vellumora::platform {
namespace {

// PortAudio counts its initialisations, so this one and the input's each hold the library open
// for the life of the process. The back ends' complaints about absent devices go to /dev/null.
PaError initialise() {
    static std::once_flag once;
    static PaError outcome = paNoError;
    std::call_once(once, [] {
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
        outcome = Pa_Initialize();
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    });
    return outcome;
}

std::string error_text(PaError e) {
    const char* t = Pa_GetErrorText(e);
    return t ? t : "unknown PortAudio error";
}

class PortAudioOutputStream final : public AudioOutputStream {
  public:
    PortAudioOutputStream(AudioFillCallback fill, int channels) : fill(std::move(fill)), channels(channels) {}
    ~PortAudioOutputStream() override {
        stop();
        if (stream) Pa_CloseStream(stream);
    }
    PortAudioOutputStream(const PortAudioOutputStream&) = delete;
    PortAudioOutputStream& operator=(const PortAudioOutputStream&) = delete;

    Result<void> open(const AudioOutputConfig& config) {
        PaStreamParameters out{};
        out.device = Pa_GetDefaultOutputDevice();
        if (out.device == paNoDevice) return fail("No audio output device");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(out.device);
        out.channelCount = config.channels;
        out.sampleFormat = paFloat32;
        out.suggestedLatency = info ? info->defaultLowOutputLatency : 0.05;
        const PaError e = Pa_OpenStream(&stream, nullptr, &out, config.sample_rate,
                                        paFramesPerBufferUnspecified, paNoFlag, &callback, this);
        if (e != paNoError) {
            stream = nullptr;
            return fail(error_text(e));
        }
        return {};
    }

    Result<void> start() override {
        const PaError e = Pa_StartStream(stream);
        if (e != paNoError) return fail(error_text(e));
        running = true;
        return {};
    }

    void stop() override {
        if (!running.exchange(false)) return;
        (void)Pa_StopStream(stream);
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

    AudioFillCallback fill;
    int channels;
    PaStream* stream = nullptr;
    std::atomic<bool> running{false};
};

}  // namespace

bool PortAudioOutput::has_default_device() {
    if (initialise() != paNoError) return false;
    return Pa_GetDefaultOutputDevice() != paNoDevice;
}

Result<AudioOutputConfig> PortAudioOutput::default_config() {
    if (const PaError e = initialise(); e != paNoError) return fail(error_text(e));
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1) return fail("the default device has no output");
    AudioOutputConfig c;
    c.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    c.channels = static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2));
    if (c.sample_rate == 0) return fail("the default device reports no sample rate");
    return c;
}

Result<std::unique_ptr<AudioOutputStream>> PortAudioOutput::build_stream(const AudioOutputConfig& config,
                                                                         AudioFillCallback fill) {
    if (const PaError e = initialise(); e != paNoError) return fail(error_text(e));
    auto stream = std::make_unique<PortAudioOutputStream>(std::move(fill), config.channels);
    TRY(stream->open(config));
    return std::unique_ptr<AudioOutputStream>(std::move(stream));
}

}  // namespace vellumora::platform
