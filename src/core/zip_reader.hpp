#pragma once
// Reading a zip archive held in memory (DOCX, XLSX, ODS, plug-in archives), each entry bounded: an
// entry that says or turns out to be larger than the caller's limit is refused instead of being
// expanded. One reader is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct zip;

namespace vellumora {

class ZipReader {
  public:
    // Fails with libzip's text when the bytes are not a zip archive. The reader keeps the bytes.
    [[nodiscard]] static Result<ZipReader> open(std::string bytes);
    // The same over bytes the caller keeps alive (and unchanged) for as long as the reader lives.
    [[nodiscard]] static Result<ZipReader> open_borrowed(std::string_view bytes);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    [[nodiscard]] bool has(std::string_view name) const;
    // The named entry's bytes; none when there is no such entry; an error when it expands beyond
    // `limit` ("{name} expands beyond {limit} bytes") or cannot be read (libzip's text).
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view name,
                                                          std::size_t limit) const;

    // Entries are also reached by their index, 0 to entry_count() - 1.
    // The number of entries; none when the archive cannot tell.
    [[nodiscard]] std::optional<std::uint64_t> entry_count() const;
    // The size the entry declares; none when it states none; an error (libzip's text) when the
    // entry cannot be looked at.
    [[nodiscard]] Result<std::optional<std::uint64_t>> declared_size(std::uint64_t index) const;
    // True when the entry was made on a Unix system and its attributes say it is neither a plain
    // file nor a folder (a link, a device, a pipe).
    [[nodiscard]] bool is_special(std::uint64_t index) const;
    // The entry's bytes, read until its end or until more than `limit` bytes came (so an answer
    // longer than `limit` means the entry is larger). Errors: libzip's text.
    [[nodiscard]] Result<std::string> read_index(std::uint64_t index, std::size_t limit) const;

  private:
    ZipReader() = default;
    [[nodiscard]] static Result<ZipReader> open_on(ZipReader r, std::string_view bytes);
    std::unique_ptr<std::string> bytes;  // stays where libzip reads it; empty when borrowed
    struct zip* archive = nullptr;
};

}  // namespace vellumora
