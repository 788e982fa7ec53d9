#include "media/area.hpp"

#include "app/app_state.hpp"

namespace vellumora::media {

void stop(App& app) {
    if (auto state = app.states().try_get<AppState>()) state->ffmpeg_processes.kill_all();
}

}  // namespace vellumora::media
