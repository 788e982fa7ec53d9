/*
 * Keeps two sets of resolved paths, one for files picked to be read and one for save targets, and
 * answers whether a given path is in them. Remembering and checking go through the same resolver,
 * so two spellings of one path compare equal as strings.
 */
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

// The canonical folder of `path` joined with its file name.
std::optional<std::string> save_target_of(const std::string& path) {
    const std::filesystem::path p(path);
    const auto name = p.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    // A bare "out.srt" has an empty parent path, which canonical cannot resolve, so "." stands in
    // for it. With the working directory /home/u, both "out.srt" and "./out.srt" become
    // "/home/u/out.srt".
    const auto folder = std::filesystem::canonical(
        p.has_parent_path() ? p.parent_path() : std::filesystem::path("."), ec);
    if (ec) return std::nullopt;
    return (folder / name).string();
}

}  // namespace

void PickedFilesState::remember_save_target(const std::string& path) {
    auto t = save_target_of(path);
    if (!t) return;
    std::scoped_lock guard(lock);
    save_targets.insert(std::move(*t));
}

bool PickedFilesState::is_save_target(const std::string& path) const {
    auto t = save_target_of(path);
    if (!t) return false;
    std::scoped_lock guard(lock);
    return save_targets.contains(*t);
}

void PickedFilesState::remember_picked_path(const std::string& path) {
    auto c = canonical_of(path);
    if (!c) return;
    std::scoped_lock guard(lock);
    paths.insert(std::move(*c));
}

bool PickedFilesState::is_picked_path(const std::string& path) const {
    // Resolved afresh at each check, so a picked file that has since been deleted gives false
    // although its entry is still in the set.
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
