/*
 * Reads takes only through the recordings folder's own functions, and work files whole under a
 * size cap. Both take functions look up the folder first and hand a failure up through TRY.
 */
#include "prosody/take.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "practice/recordings.hpp"

namespace vellumora::prosody {

Result<std::filesystem::path> check_take(const std::string& audio_path) {
    const auto dir = TRY(practice::recordings_dir());
    return practice::recordings_dir_or_error(dir, audio_path);
}

Result<std::string> read_take(const std::string& audio_path) {
    const auto dir = TRY(practice::recordings_dir());
    auto recording = TRY(practice::read_recording(dir, audio_path));
    return std::move(recording.bytes);
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return fail(ec.message());
    if (!std::filesystem::is_regular_file(status)) return fail("not a regular file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly `limit` bytes passes.
    if (size > limit) return fail(fmt::format("larger than {} bytes", limit));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives an error here instead of a tail of zero
    // bytes. An empty file passes as an empty string.
    if (in.gcount() != static_cast<std::streamsize>(size)) return fail("short read");
    return bytes;
}

}  // namespace vellumora::prosody
