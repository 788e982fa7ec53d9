#include "app/app_state.hpp"

namespace vellumora {

Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(AppState& state, const std::string& ffmpeg_path,
                                                 const std::vector<std::string>& args) {
    return spawn_ffmpeg(state.ffmpeg_processes, ffmpeg_path, args);
}

}  // namespace vellumora
