/*
 * Filters the media files out of a command line, queues them in a mutex-guarded list and announces
 * them with an event that carries no data. Paths therefore travel only through the list:
 * push_opened_files stores them and then emits, and whoever hears the event collects them with
 * drain.
 */
#include "shell/opened_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/text.hpp"

namespace vellumora::shell {

void OpenedFilesState::append(const std::vector<std::string>& more) {
    std::scoped_lock guard(lock);
    paths.insert(paths.end(), more.begin(), more.end());
}

std::vector<std::string> OpenedFilesState::drain() {
    std::scoped_lock guard(lock);
    // Taking the list and leaving an empty one happens under one lock, so a concurrent append
    // lands whole in this result or in the next one and no path is handed out twice.
    return std::exchange(paths, {});
}

bool is_media_path(std::string_view path) {
    static constexpr std::array<std::string_view, 11> kMediaExtensions = {
        "mp4", "m4v", "mov", "mkv", "webm", "mp3", "m4a", "wav", "flac", "ogg", "aac"};
    // The file name is the last component; trailing separators do not end it.
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (path == "." || path == "..") return false;
    const auto dot = path.rfind('.');
    // A dot at index 0 marks a hidden name, so ".mp4" is refused while "/a/Clip.MP4" yields "mp4"
    // and matches. "clip." gets through here with an empty extension, which matches no entry.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string ext = ascii_lower(path.substr(dot + 1));
    return std::find(kMediaExtensions.begin(), kMediaExtensions.end(), ext) !=
           kMediaExtensions.end();
}

std::vector<std::string> media_paths_from_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with('-') || !is_valid_utf8(arg)) continue;
        if (is_media_path(arg)) out.push_back(arg);
    }
    return out;
}

void push_opened_files(App& app, OpenedFilesState& state, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // Must come before the emit: a receiver that drains as soon as it hears the event would
    // otherwise find an empty list.
    state.append(paths);
    app.emit("opened-files", nullptr);
}

void deliver_opened_files(App& app, const std::vector<std::string>& args) {
    push_opened_files(app, app.state<OpenedFilesState>(), media_paths_from_args(args));
}

}  // namespace vellumora::shell
