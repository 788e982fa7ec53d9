/*
 * Opens a zip archive held in memory with libzip and reads single parts of it under the caller's
 * size limit. open() moves the bytes to the heap and builds a libzip source over them without a
 * copy, so buffer and archive handle live and move together. The archive is discarded before its
 * bytes are freed.
 */
#include "search/zip_reader.hpp"

#include <zip.h>

#include <fmt/format.h>

namespace vellumora::search {

// The heap string keeps its address when the pointer moves, so libzip's pointer into it stays
// valid; the emptied reader has a null archive and discards nothing.
ZipReader::ZipReader(ZipReader&& o) noexcept
    : bytes(std::move(o.bytes)), archive(std::exchange(o.archive, nullptr)) {}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
    if (this != &o) {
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
    r.bytes = std::make_unique<std::string>(std::move(data));
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer's ownership with r.bytes; libzip does not free it.
    zip_source_t* src = zip_source_buffer_create(r.bytes->data(), r.bytes->size(), 0, &err);
    if (!src) {
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(text);
    }
    r.archive = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!r.archive) {
        std::string text = zip_error_strerror(&err);
        // A failed open leaves the source with the caller, while a successful one hands it to the
        // archive.
        zip_source_free(src);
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
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        return fail(zip_strerror(archive));
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) {
        return fail(fmt::format("{} expands beyond {} bytes", n, limit));
    }
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!f) return fail(zip_strerror(archive));
    std::string out;
    char buf[65536];
    while (true) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            std::string text = zip_error_strerror(zip_file_get_error(f));
            zip_fclose(f);
            return fail(text);
        }
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
        // The declared size may be absent or false, so the real bytes are counted too; at most one
        // 65536-byte chunk goes past the limit before the part is refused.
        if (out.size() > limit) {
            zip_fclose(f);
            return fail(fmt::format("{} expands beyond {} bytes", n, limit));
        }
    }
    zip_fclose(f);
    return std::optional<std::string>{std::move(out)};
}

}  // namespace vellumora::search
