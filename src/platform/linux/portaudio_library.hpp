#pragma once
// PortAudio, opened when the microphone or the speakers are first used rather than when the
// program starts (the library brings the sound servers' clients with it), and initialised once
// for the life of the process. Pa_Initialize probes every back end, and ALSA and JACK print
// pages of complaints about devices that are not there straight to the standard error stream,
// so it points at /dev/null meanwhile.

#include <portaudio.h>

#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

// The library's entries this program calls, named as PortAudio names them without "Pa_".
struct PortAudio {
    decltype(&Pa_GetErrorText) GetErrorText = nullptr;
    decltype(&Pa_GetDefaultInputDevice) GetDefaultInputDevice = nullptr;
    decltype(&Pa_GetDefaultOutputDevice) GetDefaultOutputDevice = nullptr;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&Pa_OpenStream) OpenStream = nullptr;
    decltype(&Pa_StartStream) StartStream = nullptr;
    decltype(&Pa_StopStream) StopStream = nullptr;
    decltype(&Pa_CloseStream) CloseStream = nullptr;

    [[nodiscard]] std::string error_text(PaError e) const;
};

// The initialised library; what failed (loading it, a missing entry, or PortAudio's own text for
// a failed start) otherwise, the same at every call.
[[nodiscard]] Result<const PortAudio*> portaudio();

}  // namespace vellumora::platform
