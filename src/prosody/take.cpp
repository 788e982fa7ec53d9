#include "prosody/take.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace vellumora::prosody {

Result<std::filesystem::path> check_take(const std::string& audio_path) {
    namespace fs = std::filesystem;
    const auto data = app_data_dir();
    if (data.empty()) return fail("app data dir: no home folder");
    std::error_code ec;
    const auto folder = fs::canonical(data / "recordings", ec);
    if (ec) {
        return fail(fmt::format("recordings directory is unavailable ({}), refusing {}",
                                ec.message(), audio_path));
    }
    const auto take = fs::canonical(fs::path(audio_path), ec);
    if (ec) return fail(fmt::format("cannot read {}: {}", audio_path, ec.message()));
    auto [f, t] = std::mismatch(folder.begin(), folder.end(), take.begin(), take.end());
    if (f != folder.end()) {
        return fail(audio_path + " is outside the app's recordings directory, so it will not be read.");
    }
    return take;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return fail(ec.message());
    if (!std::filesystem::is_regular_file(status)) return fail("not a regular file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    if (size > limit) return fail(fmt::format("larger than {} bytes", limit));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) return fail("short read");
    return bytes;
}

}  // namespace vellumora::prosody
