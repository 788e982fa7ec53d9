/*
 * Stores, names and deletes the media files of cards, each named by a hash of its bytes. The two
 * store functions and the video import find the folder, then hand the bytes to
 * write_card_media_file, which returns the bare name. Deletion takes two routes:
 * release_card_media_file asks the database whether a name is still referenced before unlinking
 * it, while the sweep compares the folder with a set its caller supplies. Nothing is cached
 * between calls, so the folder is looked up, and created when absent, each time.
 */
#include "vocabulary/card_media.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "vocabulary/card_lists.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// Accepts a single path component: "ab.jpg" passes, "a/b.jpg" and ".." do not. Refusing "/" also
// matters because joining a path with an absolute one drops the left side, here the card folder.
bool bare_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// Holds the whole file in memory, so the caller must bound its size first, as import_card_video
// does.
Result<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::error_code(errno, std::generic_category()).message());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message());
    return bytes;
}

}  // namespace

Result<fs::path> card_media_dir() {
    fs::path dir = app_data_dir() / kCardMediaFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return dir;
}

// The extension is not hashed but is part of the name: the same bytes stored as "jpg" and as "wav"
// make two files.
std::string content_name(std::string_view bytes, std::string_view extension) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    std::string name;
    // The width of two keeps leading zeros, so a byte 0x0a gives "0a" and 8 bytes make exactly 16
    // digits.
    for (std::size_t i = 0; i < 8; ++i) name += fmt::format("{:02x}", digest[i]);
    name += '.';
    name += extension;
    return name;
}

Result<std::string> write_card_media_file(const fs::path& folder, std::string_view bytes,
                                          std::string_view extension) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    std::string name = content_name(bytes, extension);
    const fs::path target = folder / name;
    // This test only saves a needless write. A name that appears after it is handled by the rename
    // below.
    if (exists_no_follow(target)) return name;
    auto pending = TRY(PendingFile::create(target));
    {
        // The inner block closes the stream before the file is synced and renamed. The explicit
        // flush brings a late write error, such as a full disk, into the state tested here; in the
        // destructor it would go unnoticed.
        std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return fail(std::error_code(errno, std::generic_category()).message());
    }
    // The contents are synced before the rename and the folder after it. Renaming first could,
    // after a crash, leave the final name on incomplete bytes, which later stores would accept as
    // already present.
    sync_file(pending.path());
    const std::error_code moved = rename_no_replace(pending.path(), target);
    // Another store of the same bytes got there first: its file is this one.
    if (moved && moved != std::errc::file_exists) return fail(moved.message());
    sync_folder(folder);
    return name;
}

Result<std::string> store_card_jpg(std::string_view bytes) {
    return write_card_media_file(TRY(card_media_dir()), bytes, "jpg");
}

Result<std::string> store_card_wav(std::string_view bytes) {
    return write_card_media_file(TRY(card_media_dir()), bytes, "wav");
}

// "Clip.final.MP4" gives "mp4", ".mp4" gives none, and "clip." gives an empty extension, which is
// a value and not none.
std::optional<std::string> lower_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return std::nullopt;
    return to_lower_unicode(ext);
}

Result<std::string> import_card_video(const fs::path& source) {
    const fs::path dir = TRY(card_media_dir());
    const auto ext = lower_extension(source);
    if (!ext || (*ext != "mp4" && *ext != "m4v" && *ext != "webm" && *ext != "mov")) {
        return fail("unsupported video type; allowed: mp4, m4v, webm, mov");
    }
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec) return fail(ec.message());
    // Checked before the read, so an oversized file is never loaded. Exactly 50 MiB passes;
    // 55,000,000 bytes are refused and reported as 52 MB, since the division drops the fraction.
    if (size > kMaxCardVideoBytes) {
        return fail(fmt::format("video is {} MB; the limit is {} MB", size / kMebibyte,
                                kMaxCardVideoBytes / kMebibyte));
    }
    const std::string bytes = TRY(read_whole(source));
    return write_card_media_file(dir, bytes, *ext);
}

Result<std::string> card_media_path(std::string_view file) {
    const fs::path dir = TRY(card_media_dir());
    return to_valid_utf8((dir / std::string(file)).string());
}

void delete_card_media_file(std::string_view file) {
    if (!bare_name(file)) return;
    auto dir = card_media_dir();
    if (!dir) return;
    // unlink, not remove: a sub-folder of that name must stay.
    (void)::unlink((*dir / std::string(file)).c_str());
}

// Call it once the row that named the file has been changed or deleted; until then that row still
// counts and the file stays.
void release_card_media_file(const db::DbPool& pool, const std::optional<std::string>& file) {
    if (!file) return;
    auto refs = media_file_ref_count(pool, *file);
    if (refs && *refs == 0) delete_card_media_file(*file);
}

Result<OrphanSweep> prune_orphan_card_media(const std::optional<std::set<std::string>>& referenced,
                                            std::optional<fs::file_time_type> kept_since) {
    const fs::path dir = TRY(card_media_dir());
    // No set means the references are unknown, which differs from an empty set, where every file
    // is an orphan.
    if (!referenced) return OrphanSweep{.skipped = true};
    std::error_code ec;
    if (!fs::exists(dir, ec)) return OrphanSweep{};
    fs::directory_iterator it(dir, ec);
    if (ec) return fail(ec.message());
    OrphanSweep result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        // The set must hold names converted the same way, or a file whose name is not valid UTF-8
        // would never match its reference.
        if (referenced->contains(to_valid_utf8(entry.filename().string()))) continue;
        if (kept_since) {
            std::error_code tec;
            const auto modified = fs::last_write_time(entry, tec);
            // A file whose time cannot be read is kept, as it may be a new one.
            if (tec || modified >= *kept_since) continue;
        }
        // unlink, not remove: a sub-folder, even an empty one, must stay.
        if (::unlink(entry.c_str()) == 0) ++result.removed;
    }
    return result;
}

}  // namespace vellumora::vocabulary
