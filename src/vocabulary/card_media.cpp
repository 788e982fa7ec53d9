#include "vocabulary/card_media.hpp"

#include <system_error>

#include <unistd.h>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

Result<fs::path> card_media_dir() {
    fs::path dir = app_data_dir() / kCardMediaFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return dir;
}

Result<OrphanSweep> prune_orphan_card_media(
    const std::optional<std::set<std::string>>& referenced) {
    const fs::path dir = TRY(card_media_dir());
    if (!referenced) return OrphanSweep{.skipped = true};
    std::error_code ec;
    if (!fs::exists(dir, ec)) return OrphanSweep{};
    fs::directory_iterator it(dir, ec);
    if (ec) return fail(ec.message());
    OrphanSweep result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        if (referenced->contains(to_valid_utf8(entry.filename().string()))) continue;
        // unlink, not remove: a sub-folder, even an empty one, must stay.
        if (::unlink(entry.c_str()) == 0) ++result.removed;
    }
    return result;
}

}  // namespace vellumora::vocabulary
