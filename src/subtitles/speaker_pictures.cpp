/*
 * Keeps speaker pictures as files and ties them to the file names stored in speaker rows. Writing
 * and removing both go through the id check and the folder lookup, and the removal matches files
 * by the id at the start of their names. The migration decodes inline pictures, writes them as
 * files and only then changes the rows, using the queries of the speaker store.
 */
#include "subtitles/speaker_pictures.hpp"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "subtitles/speakers.hpp"

namespace vellumora::subtitles {

namespace fs = std::filesystem;

namespace {

// Views the bytes without copying them, so the result is valid only as long as the buffer behind
// the span.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool is_plain_speaker_id(std::string_view id) {
    if (id.empty() || id.size() > 200) return false;
    for (char c : id) {
        // With no dot or slash allowed, an id cannot name another folder, and the first dot of a
        // file name marks where its extension begins.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_speaker_image_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = name.substr(dot + 1);
    std::string_view stem = name.substr(0, dot);
    if (ext != "jpg" && ext != "png" && ext != "gif" && ext != "webp") return false;
    constexpr std::size_t kDigest = 16;
    // For "ab_0123456789abcdef.jpg" the stem has 19 characters, so the underscore is looked for at
    // 19 - 16 - 1 = 2 and the id is "ab". The size test keeps that index valid and the id
    // non-empty. This branch is needed for long ids: one of 200 characters gives a stem of 217,
    // which the plain test below would refuse.
    if (ext == "jpg" && stem.size() > kDigest + 1 && stem[stem.size() - kDigest - 1] == '_' &&
        std::all_of(stem.end() - kDigest, stem.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
        is_plain_speaker_id(stem.substr(0, stem.size() - kDigest - 1))) {
        return true;
    }
    return is_plain_speaker_id(stem);
}

Result<fs::path> speaker_images_dir() {
    const fs::path dir = app_data_dir() / "speaker_images";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return dir;
}

// The name depends on the content, so the same picture written again gets the same name, while a
// changed picture gets a new one and leaves the file in use alone.
std::string speaker_image_file_name(std::string_view id, std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    constexpr const char* kDigits = "0123456789abcdef";
    std::string name(id);
    name += '_';
    // Eight bytes give the 16 digits that is_speaker_image_file_name expects, high half first:
    // 0x3f becomes "3f". The two counts must change together.
    for (int i = 0; i < 8; ++i) {
        name += kDigits[digest[i] >> 4];
        name += kDigits[digest[i] & 0xF];
    }
    name += ".jpg";
    return name;
}

Result<std::string> write_speaker_image(std::string_view id, std::span<const std::uint8_t> bytes) {
    if (!is_plain_speaker_id(id)) return fail(kInvalidSpeakerId);
    const auto folder = TRY(speaker_images_dir());
    std::string name = speaker_image_file_name(id, bytes);
    TRY(write_file_atomically(folder / name, as_text(bytes), Durability::Synced));
    return name;
}

Result<void> remove_files_with_stem(const fs::path& folder, std::string_view stem,
                                    std::string_view keep) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (ec || !fs::exists(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A folder that fails part-way through the listing ends the removal early, yet the call
        // still reports success.
        if (ec) break;
        const std::string name = to_valid_utf8(it->path().filename().string());
        // When the name has no dot, find gives npos and the whole name is compared.
        const std::string_view head = std::string_view(name).substr(0, name.find('.'));
        const bool is_own = head == stem || (head.size() > stem.size() && head.starts_with(stem) &&
                                             head[stem.size()] == '_');
        if (!is_own || (!keep.empty() && name == keep)) continue;
        std::error_code rm;
        // fs::remove would also delete an empty directory, hence the test. Its error is dropped so
        // that one stubborn file does not stop the others from being removed.
        if (!fs::is_directory(it->path(), rm)) fs::remove(it->path(), rm);
    }
    return {};
}

Result<void> remove_other_speaker_images(std::string_view id, std::string_view keep) {
    // The id becomes a match pattern for deletion, so it is checked before the folder is touched.
    if (!is_plain_speaker_id(id)) return fail(kInvalidSpeakerId);
    const auto folder = TRY(speaker_images_dir());
    return remove_files_with_stem(folder, id, keep);
}

Result<void> remove_speaker_image(std::string_view id) {
    return remove_other_speaker_images(id, {});
}

Result<std::string> speaker_image_path(const std::string& name) {
    const auto folder = TRY(speaker_images_dir());
    return to_valid_utf8((folder / name).string());
}

std::optional<std::string> speaker_image_path_opt(const std::optional<std::string>& image) {
    if (!image || image->empty()) return std::nullopt;
    auto p = speaker_image_path(*image);
    if (!p) return std::nullopt;
    return std::move(*p);
}

std::optional<DataImage> decode_data_image_uri(std::string_view uri) {
    constexpr std::string_view kPrefix = "data:image/";
    constexpr std::string_view kBase64 = "base64,";
    if (uri.size() < kPrefix.size() || !uri.starts_with(kPrefix)) return std::nullopt;
    const auto rest = uri.substr(kPrefix.size());
    const auto semi = rest.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    const auto subtype = rest.substr(0, semi);
    const auto after = rest.substr(semi + 1);
    if (!after.starts_with(kBase64)) return std::nullopt;
    auto bytes = base64_decode(after.substr(kBase64.size()));
    if (!bytes) return std::nullopt;
    DataImage img;
    // The extension comes from this fixed set and never from the URI's own text, so it can go into
    // a file name as it is: "jpeg" and "svg+xml" both give "jpg".
    img.ext = subtype == "png"    ? "png"
              : subtype == "gif"  ? "gif"
              : subtype == "webp" ? "webp"
                                  : "jpg";
    img.bytes.assign(bytes->begin(), bytes->end());
    return img;
}

// Can be run again at any time: a moved row holds a file name and is no longer selected, while a
// row left behind is tried anew and writes to the same file name.
Result<void> migrate_speaker_images(const db::DbPool& pool) {
    const auto folder = TRY(speaker_images_dir());
    const auto rows = TRY(speakers_with_data_images(pool));
    for (const auto& [id, image] : rows) {
        if (!is_plain_speaker_id(id)) continue;
        const auto decoded = decode_data_image_uri(image);
        if (!decoded) continue;
        const std::string name = id + "." + decoded->ext;
        // The file must exist before the row names it. On failure the row is left alone, because
        // its URI is still the only copy of the picture.
        if (!write_file_atomically(folder / name, as_text(decoded->bytes), Durability::Synced)) {
            continue;
        }
        (void)store_speaker_image_ref(pool, id, name);
    }
    (void)clear_entity_images(pool);
    // Failures to store a name or to clear the entity pictures are not reported, so success here
    // does not mean that every row was moved.
    return {};
}

}  // namespace vellumora::subtitles
