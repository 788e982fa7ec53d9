#pragma once
// Writing a derived file of the media cache so that no reader ever sees half of it: the bytes go
// to a temporary file with a name of its own in the target's folder, reach the disk, and only
// then are renamed over the target. Two writers of one target never share a temporary file; the
// last rename wins. On failure the temporary file is removed and the target is as it was.
//
// Blocking; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::media {

// Replaces `path` with `bytes` as described above. The folder must exist. The error is the
// system's text ("No space left on device"); callers add what they were writing.
[[nodiscard]] Result<void> write_cache_file(const std::filesystem::path& path,
                                            std::string_view bytes);

// Reading a cache file by offset. The texts are the system's, and kShortRead when the file ends
// before the bytes asked for.
inline constexpr std::string_view kShortRead = "failed to fill whole buffer";

class CacheReader {
  public:
    explicit CacheReader(const std::filesystem::path& path);
    ~CacheReader();
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;

    // Why the file did not open; empty when it did.
    [[nodiscard]] const std::string& open_error() const { return error; }
    [[nodiscard]] bool open() const { return fd >= 0; }
    // Exactly `n` bytes at `offset`.
    [[nodiscard]] Result<void> read_at(char* into, std::size_t n, std::uint64_t offset) const;
    [[nodiscard]] Result<std::uint64_t> size() const;
    // Whether `n` bytes starting at `offset` lie inside the file (size() failing counts as no).
    [[nodiscard]] bool holds(std::uint64_t offset, std::uint64_t n) const;

  private:
    int fd = -1;
    std::string error;
};

}  // namespace vellumora::media
