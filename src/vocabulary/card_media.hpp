#pragma once
// The card-media folder: "card_media" in the data folder, flat, holding the pictures, clips and
// audio files that cards and occurrences name by their bare file names.
//
// Safe from any thread; nothing is locked (two callers may work in the folder at the same time).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/result.hpp"

namespace vellumora::vocabulary {

inline constexpr const char* kCardMediaFolder = "card_media";

// <data>/card_media, created with its parents; fails with the file system's error text.
[[nodiscard]] Result<std::filesystem::path> card_media_dir();

struct OrphanSweep {
    bool skipped = false;       // no set of references was given: nothing was touched
    std::uint64_t removed = 0;  // files deleted
};

// Deletes every file of the card-media folder whose name (as UTF-8, invalid bytes replaced by
// U+FFFD) is not in `referenced`; an empty set deletes every file. Sub-folders are neither
// removed nor counted, and a file that cannot be deleted is passed over. Without a set nothing
// is touched (the folder is still created). Fails when the folder cannot be created or listed.
[[nodiscard]] Result<OrphanSweep> prune_orphan_card_media(
    const std::optional<std::set<std::string>>& referenced);

}  // namespace vellumora::vocabulary
