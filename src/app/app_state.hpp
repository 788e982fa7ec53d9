#pragma once
// The main state of the commands: what the whole program shares (the database pool and the
// running ffmpeg children) and the few things the media commands keep for the life of the
// program (measured loudness, the per-item build locks of derived media files). An area keeps
// its own state in state objects of its own, registered by its install step (app/area.hpp), and
// long work keeps its cancel flag in the application's cancel registry (app/cancel.hpp).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/async_mutex.hpp"
#include "core/process.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"

namespace vellumora {

// The integrated loudness of each media file measured during this run, by the path exactly as
// the page sent it. Never invalidated: a file changed on disk keeps its value until the program
// restarts. The lock is held only for the look-up or the insertion.
class LoudnessCache {
  public:
    [[nodiscard]] std::optional<double> find(const std::string& path) const;
    // Stores (or replaces) the value of `path`.
    void store(const std::string& path, double lufs);

  private:
    mutable std::mutex lock;
    std::unordered_map<std::string, double> values;
};

struct AppState {
    // The pool of the main database, opened by the setup sequence.
    db::DbPool db;
    // Every ffmpeg child still running; all of them are killed when the state goes.
    FfmpegProcesses ffmpeg_processes;
    // analyze_loudness's answers.
    LoudnessCache loudness_cache;
    // One lock per library item for each derived file that is built from its media: a request
    // checks and builds the file while holding the item's lock, and a second request for the
    // same item waits without holding a thread, then finds the file built.
    KeyedAsyncMutex scrub_locks;
    KeyedAsyncMutex peak_locks;
    KeyedAsyncMutex analysis_locks;
};

// Starts ffmpeg with `args` and tracks it in `state`. Standard output is discarded, standard error
// is a pipe for the caller; the error text is "ffmpeg failed to start: " and the system's text.
[[nodiscard]] Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(AppState& state, const std::string& ffmpeg_path,
                                                               const std::vector<std::string>& args);

}  // namespace vellumora
