#include "platform/linux/portaudio_input.hpp"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace vellumora::platform {
namespace {

// Pa_Initialize probes every back end, and ALSA and JACK print pages of complaints about
// devices that are not there. They write to the standard error stream directly, so it points at
// /dev/null while the library starts.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved = -1;
};

// The library stays initialised for the life of the process once it started.
PaError initialise() {
    static std::once_flag once;
    static PaError outcome = paNoError;
    std::call_once(once, [] {
        QuietStderr quiet;
        outcome = Pa_Initialize();
    });
    return outcome;
}

std::string error_text(PaError e) {
    const char* t = Pa_GetErrorText(e);
    return t ? t : "unknown PortAudio error";
}

class PortAudioStream final : public AudioInputStream {
  public:
    PortAudioStream(AudioDataCallback data, AudioErrorCallback error, int channels)
        : on_data(std::move(data)), on_error(std::move(error)), channels(channels) {}
    ~PortAudioStream() override {
        stop();
        if (stream) Pa_CloseStream(stream);
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    Result<void> open(const AudioInputConfig& config) {
        PaStreamParameters in{};
        in.device = Pa_GetDefaultInputDevice();
        if (in.device == paNoDevice) return fail("no default input device");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(in.device);
        in.channelCount = config.channels;
        in.sampleFormat = paFloat32;
        in.suggestedLatency = info ? info->defaultLowInputLatency : 0.05;
        const PaError e = Pa_OpenStream(&stream, &in, nullptr, config.sample_rate,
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
        // Pa_StopStream waits until the last callback has returned.
        const PaError e = Pa_StopStream(stream);
        if (e != paNoError && on_error) on_error(error_text(e));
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

    AudioDataCallback on_data;
    AudioErrorCallback on_error;
    int channels;
    PaStream* stream = nullptr;
    std::atomic<bool> running{false};
};

}  // namespace

bool PortAudioInput::has_default_device() {
    if (initialise() != paNoError) return false;
    return Pa_GetDefaultInputDevice() != paNoDevice;
}

Result<AudioInputConfig> PortAudioInput::default_config() {
    if (const PaError e = initialise(); e != paNoError) return fail(error_text(e));
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1) return fail("the default device has no input");
    AudioInputConfig c;
    c.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    c.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
    if (c.sample_rate == 0) return fail("the default device reports no sample rate");
    return c;
}

Result<std::unique_ptr<AudioInputStream>> PortAudioInput::build_stream(
    const AudioInputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error) {
    if (const PaError e = initialise(); e != paNoError) return fail(error_text(e));
    auto stream =
        std::make_unique<PortAudioStream>(std::move(on_data), std::move(on_error), config.channels);
    TRY(stream->open(config));
    return std::unique_ptr<AudioInputStream>(std::move(stream));
}

}  // namespace vellumora::platform
