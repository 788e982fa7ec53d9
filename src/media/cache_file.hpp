#pragma once
// Reading the derived files of the media cache (peak files, analysis caches) by offset. Files
// are written through core/files (write_file_atomically), so a reader never sees half of one;
// what a process ended half-way through such a write leaves is swept at the next start.
//
// Blocking; safe from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::media {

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

// A temporary file left that long is no other process's write in progress: every writer of the
// cache fills its temporary file in one go and renames it.
inline constexpr std::chrono::minutes kLeftoverAge{10};

// Removes the temporary files left in the item folders of `media_cache` (the media-cache folder
// of the cache folder) by writes that never finished: the write_file_atomically names
// (".{name}.tmp-…") and the scrub sheets' ("scrub.….jpg.tmp"), when last written kLeftoverAge
// or more before `now`. Links and other kinds of entries are left alone. The number removed;
// failures count as nothing removed.
std::size_t sweep_cache_leftovers(const std::filesystem::path& media_cache,
                                  std::filesystem::file_time_type now);

}  // namespace vellumora::media
