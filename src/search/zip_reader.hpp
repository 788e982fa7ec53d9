#pragma once
// Reading the parts of a zip file held in memory (DOCX, XLSX, ODS), each part bounded: a part that
// says or turns out to be larger than the caller's limit is refused instead of being expanded.
// One reader is used by one thread at a time.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct zip;

namespace vellumora::search {

class ZipReader {
  public:
    // Fails with libzip's text when the bytes are not a zip archive.
    [[nodiscard]] static Result<ZipReader> open(std::string bytes);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    [[nodiscard]] bool has(std::string_view name) const;
    // The part's bytes; none when there is no such part; an error when it expands beyond `limit`
    // or cannot be read.
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view name,
                                                          std::size_t limit) const;

  private:
    ZipReader() = default;
    std::unique_ptr<std::string> bytes;  // stays where libzip reads it
    struct zip* archive = nullptr;
};

}  // namespace vellumora::search
