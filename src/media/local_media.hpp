#pragma once
// Library media files for the web view's media elements: whether a requested file may be
// served, its content type and the byte range one request asks for. The loopback media server
// and the "localvideo" scheme both answer through serve_local_media; the answer describes its
// body (a file, an offset and a length) instead of holding it, so callers stream large files
// in chunks through RangeReader.
//
// Everything here is safe from any thread and keeps no state between requests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::media {

struct MediaRequest {
    // The URI's path: one "/" and then the file's absolute path, percent-encoded. A query or
    // fragment still attached is cut off.
    std::string_view path;
    // The value of the request's "Range" header, when it has one.
    std::optional<std::string_view> range;
};

struct MediaAnswer {
    int status = 404;
    // In sending order. 200/206 carry "Content-Type", "Accept-Ranges", "Content-Length" and (206)
    // "Content-Range"; 416 carries "Content-Range: bytes */size"; other refusals carry none.
    std::vector<std::pair<std::string, std::string>> headers;
    // The short text body of a refusal ("Not Found", "Forbidden", ...).
    std::string text;
    // The body of 200 and 206: `length` bytes of `file` from `offset`.
    std::filesystem::path file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    [[nodiscard]] bool has_file_body() const { return status == 200 || status == 206; }
    // The value of the header `name` (compared without regard to ASCII case), or none.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Answers one request for a library media file:
//   404 "Not Found"  the path does not decode (bad "%" sequence, not UTF-8, empty, NUL), cannot
//                    be made canonical, or is not a regular file;
//   403 "Forbidden"  the canonical file is not one of the library's files (a video's path or
//                    its activated, enhanced or converted file) nor a recorded take (a ".wav"
//                    file under the program's "recordings" folder, played back after a test);
//   200 / 206        the whole file / the requested range (see decide_range);
//   416              a range that starts past the end of the file.
// The file's metadata is read here; its bytes are not.
[[nodiscard]] MediaAnswer serve_local_media(const MediaRequest& request, const db::DbPool& pool);

// What a "Range" header asks of a file of `size` bytes, as HTTP reads it: a single
// "bytes=first-[last]" or "bytes=-suffix" (unit compared without regard to case) is Partial,
// clamped to the file; one that starts at or past the end (or a zero suffix, or any range of an
// empty file) is Unsatisfiable; no header, another unit, a malformed value (last before first,
// not a number, overflowing 64 bits) or a list of several ranges is ignored: Whole.
enum class RangeKind { Whole, Partial, Unsatisfiable };
struct RangeDecision {
    RangeKind kind = RangeKind::Whole;
    std::uint64_t start = 0;
    std::uint64_t length = 0;  // bytes to send: the whole size for Whole, 0 for Unsatisfiable
};
[[nodiscard]] RangeDecision decide_range(std::optional<std::string_view> header,
                                         std::uint64_t size);

// The path part of a request URI as a file path: one leading "/" dropped, every "%" with two
// hexadecimal digits (either case) replaced by that byte, every other byte copied ("+" stays).
// None when a "%" lacks its two digits, the result is not UTF-8, is empty or holds a NUL.
[[nodiscard]] std::optional<std::string> percent_decode_path(std::string_view path);

// Whether `canonical` (already canonical) lies under one of `roots`, comparing whole path
// components; each root is made canonical first and skipped when that fails. False for none.
[[nodiscard]] bool path_within_roots(const std::filesystem::path& canonical,
                                     const std::vector<std::filesystem::path>& roots);

// The media content type of a file by its extension (ASCII-lower-cased): "video/mp4",
// "video/webm", "audio/mpeg", ...; "application/octet-stream" for anything else.
[[nodiscard]] std::string_view media_content_type(const std::filesystem::path& file);

// Reads `length` bytes of a file from `offset`, chunk by chunk, on its own descriptor.
// One reader per request; not shared between threads.
class RangeReader {
  public:
    // Fails with "Failed to open file" when the file cannot be opened.
    [[nodiscard]] static Result<RangeReader> open(const std::filesystem::path& file,
                                                  std::uint64_t offset, std::uint64_t length);
    RangeReader(RangeReader&& other) noexcept;
    RangeReader& operator=(RangeReader&& other) noexcept;
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
    ~RangeReader();

    // Fills up to `max` bytes of `buffer` from the range (retrying interrupted reads) and
    // returns how many; 0 once the range is done. Fails with "Failed to read file" when reading
    // fails or the file ends before the range does (it shrank since its size was taken).
    [[nodiscard]] Result<std::size_t> read(char* buffer, std::size_t max);
    [[nodiscard]] std::uint64_t remaining() const { return left; }

  private:
    RangeReader(int fd, std::uint64_t offset, std::uint64_t length)
        : fd(fd), position(offset), left(length) {}
    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t left = 0;
};

}  // namespace vellumora::media
