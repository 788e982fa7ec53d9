#pragma once
// The card-media folder: "card_media" in the data folder, flat, holding the pictures, clips and
// pronunciation audio that cards and occurrences name by bare file name. Files are named after
// their content (the first 8 bytes of their SHA-256 as 16 lower-case hex digits, ".", the
// extension), so equal bytes are stored once and a name is never rewritten. A file is referenced
// while a card's media_file, audio_us_file or audio_uk_file, or an occurrence's media_file,
// audio_file or audio_uk_file names it.
//
// Safe from any thread; nothing is locked (two stores of the same bytes write the same name, and
// a name is published by a rename that never replaces).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr const char* kCardMediaFolder = "card_media";
inline constexpr std::uint64_t kMaxCardVideoBytes = 50ull * 1024 * 1024;

// <data>/card_media, created with its parents; fails with the file system's error text.
[[nodiscard]] Result<std::filesystem::path> card_media_dir();

// The content name of `bytes` with `extension`: 16 hex digits, ".", the extension.
[[nodiscard]] std::string content_name(std::string_view bytes, std::string_view extension);

// Stores `bytes` in `folder` under their content name and gives the name. When that name exists
// already nothing is written. The bytes go to a temporary file first and are published by a
// rename that never replaces, so no name ever stands for a partly written file.
[[nodiscard]] Result<std::string> write_card_media_file(const std::filesystem::path& folder,
                                                        std::string_view bytes,
                                                        std::string_view extension);
// write_card_media_file into the card-media folder with "jpg" / "wav".
[[nodiscard]] Result<std::string> store_card_jpg(std::string_view bytes);
[[nodiscard]] Result<std::string> store_card_wav(std::string_view bytes);

// The lower-cased extension of a path's last component (after its last "."; a name whose only
// "." is its first character has none; text that is not valid UTF-8 has none).
[[nodiscard]] std::optional<std::string> lower_extension(const std::filesystem::path& path);

// Copies a video file into the folder under its content name and lower-cased extension. Refused:
// an extension other than mp4, m4v, webm, mov ("unsupported video type; allowed: mp4, m4v, webm,
// mov"), a file larger than 50 MiB ("video is {} MB; the limit is {} MB", whole mebibytes), and
// a file that cannot be read (the system's text). The source is left untouched.
[[nodiscard]] Result<std::string> import_card_video(const std::filesystem::path& source);

// The folder joined with the name, as text (invalid UTF-8 replaced by U+FFFD). Does not check
// that the file exists.
[[nodiscard]] Result<std::string> card_media_path(std::string_view file);

// Removes the file from the folder; every failure is ignored, and a name that is not a bare file
// name is never acted on.
void delete_card_media_file(std::string_view file);
// Removes the file when nothing references it any more (a failed count keeps it).
void release_card_media_file(const db::DbPool& pool, const std::optional<std::string>& file);

struct OrphanSweep {
    bool skipped = false;       // no set of references was given: nothing was touched
    std::uint64_t removed = 0;  // files deleted
};

// Deletes every file of the folder whose name (as UTF-8, invalid bytes replaced by U+FFFD) is not
// in `referenced`; an empty set deletes every file. Files modified at or after `kept_since`
// (stored during this launch, perhaps not attached yet) are kept. Sub-folders are neither removed
// nor counted, and a file that cannot be deleted is passed over. Without a set nothing is touched
// (the folder is still created). Fails when the folder cannot be created or listed.
[[nodiscard]] Result<OrphanSweep> prune_orphan_card_media(
    const std::optional<std::set<std::string>>& referenced,
    std::optional<std::filesystem::file_time_type> kept_since = std::nullopt);

// When this launch began, for the start-up sweep; the vocabulary area registers it at install.
struct CardMediaLaunch {
    std::filesystem::file_time_type began;
};

}  // namespace vellumora::vocabulary
