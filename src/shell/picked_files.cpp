#include "shell/picked_files.hpp"

#include <filesystem>
#include <optional>

#include "subtitles/srt.hpp"

namespace vellumora::shell {
namespace {

std::optional<std::string> canonical_of(const std::string& path) {
    std::error_code ec;
    auto c = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return c.string();
}

}  // namespace

void PickedFilesState::remember_picked_path(const std::string& path) {
    auto c = canonical_of(path);
    if (!c) return;
    std::scoped_lock guard(lock);
    paths.insert(std::move(*c));
}

bool PickedFilesState::is_picked_path(const std::string& path) const {
    auto c = canonical_of(path);
    if (!c) return false;
    std::scoped_lock guard(lock);
    return paths.contains(*c);
}

Result<std::string> read_picked_text_file(const PickedFilesState& state, const std::string& path) {
    if (!state.is_picked_path(path)) {
        return fail(path + " was not chosen through the file picker, so it cannot be read.");
    }
    return subtitles::read_subtitle_text(path);
}

}  // namespace vellumora::shell
