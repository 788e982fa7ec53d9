#include "platform/linux/portaudio_library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/shared_library.hpp"

namespace vellumora::platform {
namespace {

constexpr const char* kLibraryFile = "libportaudio.so.2";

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

Result<PortAudio> load() {
    const SharedLibrary library = TRY(SharedLibrary::open(kLibraryFile));
    PortAudio pa;
    decltype(&Pa_Initialize) initialize = nullptr;
    TRY(library.bind("Pa_Initialize", initialize));
    TRY(library.bind("Pa_GetErrorText", pa.GetErrorText));
    TRY(library.bind("Pa_GetDefaultInputDevice", pa.GetDefaultInputDevice));
    TRY(library.bind("Pa_GetDefaultOutputDevice", pa.GetDefaultOutputDevice));
    TRY(library.bind("Pa_GetDeviceInfo", pa.GetDeviceInfo));
    TRY(library.bind("Pa_OpenStream", pa.OpenStream));
    TRY(library.bind("Pa_StartStream", pa.StartStream));
    TRY(library.bind("Pa_StopStream", pa.StopStream));
    TRY(library.bind("Pa_CloseStream", pa.CloseStream));
    PaError started = paNoError;
    {
        QuietStderr quiet;
        started = initialize();
    }
    if (started != paNoError) return fail(pa.error_text(started));
    return pa;
}

}  // namespace

std::string PortAudio::error_text(PaError e) const {
    const char* t = GetErrorText ? GetErrorText(e) : nullptr;
    return t ? t : "unknown PortAudio error";
}

Result<const PortAudio*> portaudio() {
    static const Result<PortAudio> library = load();
    if (!library) return std::unexpected(library.error());
    return &*library;
}

}  // namespace vellumora::platform
