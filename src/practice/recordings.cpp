/*
 * Gives out a recording's bytes only when the file really lies in the recordings folder. Folder
 * and file are resolved to their final paths and compared, the file is opened, and the open
 * descriptor is then located and compared once more. Type, size and content are taken from that
 * same descriptor, so what was checked is what is read.
 */
#include "practice/recordings.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace vellumora::practice {
namespace {

namespace fs = std::filesystem;

// The file system's final path of `p`, or the errno text.
Result<fs::path> real_path(const fs::path& p) {
    // With a null buffer realpath() allocates the result, which free() has to release. It fails
    // when a part of the path is missing, so folder and file must both exist.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(p.c_str(), nullptr), &::free);
    if (!resolved) return fail(std::strerror(errno));
    return fs::path(resolved.get());
}

// True when `inner` is `outer` or below it, compared component by component.
bool lies_in(const fs::path& outer, const fs::path& inner) {
    // Whole components are compared, so "/d/recordings-old/a.wav" is not in "/d/recordings"
    // although the text begins alike. Both paths must be resolved already, as ".." gets no special
    // treatment.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// Owns one descriptor and closes it on each way out of read_recording(); copying is off, or two
// owners would close the same number.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

// Only names the folder; pron_record_start() creates it.
Result<fs::path> recordings_dir() {
    const fs::path data = app_data_dir();
    if (data.empty()) {
        return fail("app data dir: no absolute XDG_DATA_HOME and no home folder for this account");
    }
    return data / "recordings";
}

Result<fs::path> recordings_dir_or_error(const fs::path& dir, const std::string& audio_path) {
    // The folder is resolved too, because the data folder may itself be reached through a link.
    auto folder = real_path(dir);
    if (!folder) {
        return fail(fmt::format("recordings directory is unavailable ({}), refusing {}",
                                folder.error().text(), audio_path));
    }
    auto file = real_path(fs::path(audio_path));
    if (!file) return fail(fmt::format("cannot read {}: {}", audio_path, file.error().text()));
    if (!lies_in(*folder, *file)) {
        return fail(audio_path + " is outside the app's recordings directory, so it will not be read.");
    }
    return *file;
}

Result<Recording> read_recording(const fs::path& dir, const std::string& audio_path,
                                 std::size_t max_bytes) {
    const auto canonical = TRY(recordings_dir_or_error(dir, audio_path));
    const auto cannot = [&](const std::string& why) {
        return fail(fmt::format("cannot read {}: {}", audio_path, why));
    };
    // A link put in the file's place after the check is refused by O_NOFOLLOW; a folder swapped
    // in above it is caught by asking where the opened descriptor really is.
    Fd fd(::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return cannot(std::strerror(errno));
    auto opened = real_path(fs::path("/proc/self/fd") / std::to_string(fd.get()));
    auto folder = real_path(dir);
    if (!opened || !folder || !lies_in(*folder, *opened)) {
        return fail(audio_path + " is outside the app's recordings directory, so it will not be read.");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return cannot(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return cannot(std::strerror(EISDIR));
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and the pipe is turned
    // away here.
    if (!S_ISREG(st.st_mode)) return cannot("not a regular file");
    // Tested before the buffer is sized, so the limit also bounds the memory taken.
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        return cannot(fmt::format("the file is larger than {} bytes", max_bytes));
    }
    Recording rec{canonical, {}};
    rec.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < rec.bytes.size()) {
        // read() may deliver less than asked, so each turn continues at `got`.
        const ssize_t n = ::read(fd.get(), rec.bytes.data() + got, rec.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return cannot(std::strerror(errno));
        }
        if (n == 0) break;  // shrunk while reading: keep what was there
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unread tail, whose zero bytes would otherwise pass for audio.
    rec.bytes.resize(got);
    return rec;
}

}  // namespace vellumora::practice
