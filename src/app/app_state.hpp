#pragma once
// The main state of the commands: the database pool and the running ffmpeg children that the
// whole program shares. It stays this small: an area keeps its own state in state objects of its
// own, registered by its install step (app/area.hpp), and long work keeps its cancel flag in the
// application's cancel registry (app/cancel.hpp).

#include <memory>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"

namespace vellumora {

struct AppState {
    // The pool of the main database, opened by the setup sequence.
    db::DbPool db;
    // Every ffmpeg child still running; all of them are killed when the state goes.
    FfmpegProcesses ffmpeg_processes;
};

// Starts ffmpeg with `args` and tracks it in `state`. Standard output is discarded, standard error
// is a pipe for the caller; the error text is "ffmpeg failed to start: " and the system's text.
[[nodiscard]] Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(AppState& state, const std::string& ffmpeg_path,
                                                               const std::vector<std::string>& args);

}  // namespace vellumora
