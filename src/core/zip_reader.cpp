/*
 * Opens a zip archive over a memory buffer through libzip and hands out entries by name or index.
 * Both ways of opening meet in open_on, which leaves the reader holding the archive handle. A read
 * by name looks up the index, checks the declared size, then expands the entry under the same
 * limit. The buffer must outlive the handle, which fixes the order of steps when a reader is
 * assigned or destroyed.
 */
#include "core/zip_reader.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <utility>

#include <fmt/format.h>

namespace vellumora {

ZipReader::ZipReader(ZipReader&& o) noexcept
    : bytes(std::move(o.bytes)), archive(std::exchange(o.archive, nullptr)) {}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
    if (this != &o) {
        // The old archive is discarded while its buffer still exists, since libzip may read from
        // those bytes until then.
        if (archive) zip_discard(archive);
        archive = std::exchange(o.archive, nullptr);
        bytes = std::move(o.bytes);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (archive) zip_discard(archive);
}

Result<ZipReader> ZipReader::open(std::string data) {
    ZipReader r;
    // The string lives on the heap so that moving the reader leaves its characters in place; a
    // short string held directly would move with the object and leave the view dangling.
    r.bytes = std::make_unique<std::string>(std::move(data));
    const std::string_view view = *r.bytes;
    return open_on(std::move(r), view);
}

Result<ZipReader> ZipReader::open_borrowed(std::string_view data) {
    return open_on(ZipReader(), data);
}

Result<ZipReader> ZipReader::open_on(ZipReader r, std::string_view data) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the data, which stays with the reader or the caller.
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (!src) {
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(text);
    }
    r.archive = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!r.archive) {
        // A failed open leaves the source with the caller, so it is freed here; after success the
        // archive owns it.
        zip_source_free(src);
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(text);
    }
    zip_error_fini(&err);
    return r;
}

bool ZipReader::has(std::string_view name) const {
    return zip_name_locate(archive, std::string(name).c_str(), 0) >= 0;
}

Result<std::optional<std::string>> ZipReader::read(std::string_view name, std::size_t limit) const {
    const std::string n(name);
    const zip_int64_t index = zip_name_locate(archive, n.c_str(), 0);
    if (index < 0) return std::optional<std::string>{};
    const auto size = TRY(declared_size(static_cast<std::uint64_t>(index)));
    if (size && *size > limit) return fail(fmt::format("{} expands beyond {} bytes", n, limit));
    auto out = TRY(read_index(static_cast<std::uint64_t>(index), limit));
    // The declared size may be absent or wrong, so the bytes that really came out are measured
    // too.
    if (out.size() > limit) return fail(fmt::format("{} expands beyond {} bytes", n, limit));
    return std::optional<std::string>{std::move(out)};
}

std::optional<std::uint64_t> ZipReader::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

Result<std::optional<std::uint64_t>> ZipReader::declared_size(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
    if (!(st.valid & ZIP_STAT_SIZE)) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{st.size};
}

bool ZipReader::is_special(std::uint64_t index) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
        return false;
    }
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // The high 16 bits hold the Unix mode: 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 mean a
    // symbolic link. A type of 0 means none was recorded and does not count as special.
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

Result<std::string> ZipReader::read_index(std::uint64_t index, std::size_t limit) const {
    zip_file_t* f = zip_fopen_index(archive, index, 0);
    if (!f) return fail(zip_strerror(archive));
    std::string out;
    char buf[65536];
    while (out.size() <= limit) {
        const std::size_t room = limit - out.size();
        // Asks for at most one byte past the limit, enough to prove the entry is too large. With a
        // limit of 10 the first request is 11 bytes; if all arrive, the loop ends with 11 in hand.
        const std::size_t want = room >= sizeof buf ? sizeof buf : room + 1;
        const zip_int64_t got = zip_fread(f, buf, want);
        if (got < 0) {
            std::string text = zip_file_strerror(f);
            zip_fclose(f);
            return fail(text);
        }
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    zip_fclose(f);
    return out;
}

}  // namespace vellumora
