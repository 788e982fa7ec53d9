/*
 * Ties the media area to the application's start and exit: starting queues the cache cleanup and
 * returns success without waiting for it, and stopping kills the tracked ffmpeg children if an
 * AppState is present.
 */
#include "media/area.hpp"

#include "app/app_state.hpp"
#include "core/logging.hpp"
#include "media/cache_file.hpp"
#include "media/ffmpeg.hpp"

namespace vellumora::media {

Result<void> start(AreaContext& ctx) {
    ctx.app.runtime().spawn_blocking([] {
        const auto removed = sweep_cache_leftovers(media_cache_root(),
                                                   std::filesystem::file_time_type::clock::now());
        if (removed > 0) logging::info("media", "removed {} unfinished cache files", removed);
    });
    return {};
}

void stop(App& app) {
    if (auto state = app.states().try_get<AppState>()) state->ffmpeg_processes.kill_all();
}

}  // namespace vellumora::media
