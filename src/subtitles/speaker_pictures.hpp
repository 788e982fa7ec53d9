#pragma once
// Speaker pictures: image files in "speaker_images" of the data folder, the speaker row holding
// only the file name. Naming, writing, finding and removing the files, turning a stored name into
// the absolute path the page receives, and the move of pictures that older databases kept inline
// as "data:" URIs.
//
// A speaker's files are the folder's entries whose name, up to its first ".", is the speaker id
// or begins with the id and "_". Pictures are held whole in memory; their bytes are stored as
// received (no decoding or format check). Nothing is cached: the folder is resolved (and created)
// on each use. Safe from any thread; commands for one speaker are not serialised.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::subtitles {

// Speaker ids name files, so only plain tokens are accepted where a file is touched: 1 to 200
// ASCII letters, digits, "_" and "-". Others are refused with kInvalidSpeakerId.
inline constexpr const char* kInvalidSpeakerId = "invalid speaker id";
[[nodiscard]] bool is_plain_speaker_id(std::string_view id);
// Whether a file of the speaker-pictures folder has a name this module writes: "{id}_{16 hex
// digits}.jpg" (write_speaker_image) or "{id}.{jpg|png|gif|webp}" (the pictures moved out of the
// database), the id a plain speaker id.
[[nodiscard]] bool is_speaker_image_file_name(std::string_view name);

// <data>/speaker_images, created with its parents (failure: the file system's text).
[[nodiscard]] Result<std::filesystem::path> speaker_images_dir();

// "{id}_{first 8 bytes of the SHA-256 of the bytes, lowercase hex}.jpg", whatever the format.
[[nodiscard]] std::string speaker_image_file_name(std::string_view id,
                                                  std::span<const std::uint8_t> bytes);
// Writes the picture under its name (temporary file, then rename) and answers the name. The
// speaker's earlier pictures stay until remove_other_speaker_images, which callers run once the
// new name is stored, so a failure never leaves the row naming a removed file.
[[nodiscard]] Result<std::string> write_speaker_image(std::string_view id,
                                                      std::span<const std::uint8_t> bytes);
// Removes every picture file of the speaker except `keep`. A missing folder is no error;
// entries that cannot be read or removed are passed over.
[[nodiscard]] Result<void> remove_other_speaker_images(std::string_view id, std::string_view keep);
// Removes every picture file of the speaker.
[[nodiscard]] Result<void> remove_speaker_image(std::string_view id);
// The same in a given folder, for `stem` (none kept when `keep` is empty). Sub-folders are never
// removed.
[[nodiscard]] Result<void> remove_files_with_stem(const std::filesystem::path& folder,
                                                  std::string_view stem,
                                                  std::string_view keep = {});

// The absolute path of a stored picture name.
[[nodiscard]] Result<std::string> speaker_image_path(const std::string& name);
// As speaker_image_path; none for none, an empty name or a failure.
[[nodiscard]] std::optional<std::string> speaker_image_path_opt(
    const std::optional<std::string>& image);

// A "data:image/{subtype};base64,{data}" URI as (extension, bytes): "png", "gif", "webp" for
// those subtypes (exact case), "jpg" for any other. None for any other form, another parameter
// before "base64," included, and for data that is not padded standard base64.
struct DataImage {
    std::string ext;
    std::vector<std::uint8_t> bytes;
};
[[nodiscard]] std::optional<DataImage> decode_data_image_uri(std::string_view uri);

// Run by the setup sequence after the database is opened, before any command: every picture
// still stored as a data URI is written to "{id}.{ext}" and its row made to name the file; a row
// that cannot be moved keeps its URI for the next start. Then every entity's picture column is
// cleared. Fails only when the folder or the speaker list cannot be had.
[[nodiscard]] Result<void> migrate_speaker_images(const db::DbPool& pool);

}  // namespace vellumora::subtitles
