/*
 * Locks the loudness map for each look-up or insertion, and starts ffmpeg against the state's own
 * process list.
 */
#include "app/app_state.hpp"

namespace vellumora {

std::optional<double> LoudnessCache::find(const std::string& path) const {
    std::scoped_lock guard(lock);
    auto it = values.find(path);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void LoudnessCache::store(const std::string& path, double lufs) {
    std::scoped_lock guard(lock);
    values[path] = lufs;
}

Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(AppState& state, const std::string& ffmpeg_path,
                                                 const std::vector<std::string>& args) {
    // Resolves to the overload taking the process list, so this is no recursion.
    return spawn_ffmpeg(state.ffmpeg_processes, ffmpeg_path, args);
}

}  // namespace vellumora
