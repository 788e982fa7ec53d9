#pragma once
// The files the learner chose in the program's own file dialogs during this run. Commands that
// read or open a local file for the page check the path against this set, so the page cannot
// make the back end read or open an arbitrary file. Paths are held in canonical form (absolute,
// links and "."/".." resolved), so another spelling of a picked file is accepted. Nothing is
// stored on disk; the set only grows.
//
// All members may be called from any thread; the lock is held only for the set operation, never
// while the file system is asked.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/result.hpp"
#include "subtitles/srt.hpp"

namespace vellumora::shell {

// The largest file read_picked_text_file reads: 16 MiB (a file of exactly this size is read).
inline constexpr std::uintmax_t kMaxPickedTextBytes = subtitles::kMaxSubtitleFileBytes;

class PickedFilesState {
  public:
    // Adds the canonical form of `path`; a path that cannot be resolved (no such file) adds
    // nothing and reports nothing.
    void remember_picked_path(const std::string& path);
    // True when the canonical form of `path` is in the set; false when it cannot be resolved.
    [[nodiscard]] bool is_picked_path(const std::string& path) const;

    // A file the learner chose to write in a save dialog; it need not exist yet, so it is held
    // as its folder's canonical form plus its file name. A path whose folder cannot be resolved,
    // or that names no file (an empty name, "." or ".."), adds nothing.
    void remember_save_target(const std::string& path);
    // True when `path`, resolved the same way, is a remembered save target.
    [[nodiscard]] bool is_save_target(const std::string& path) const;

  private:
    mutable std::mutex lock;
    std::set<std::string> paths;
    std::set<std::string> save_targets;
};

inline void remember_picked_path(PickedFilesState& state, const std::string& path) {
    state.remember_picked_path(path);
}
[[nodiscard]] inline bool is_picked_path(const PickedFilesState& state, const std::string& path) {
    return state.is_picked_path(path);
}

// The text of a picked file (subtitles::read_subtitle_text). Fails with
// "{path} was not chosen through the file picker, so it cannot be read." or with
// read_subtitle_text's texts: "read {path}: {system error}", "read {path}: the file is not UTF-8
// text (...)", "{path} is too large ({n} MB, max 16 MB)." (n = size in whole MiB, rounded down);
// {path} is the text the caller gave.
[[nodiscard]] Result<std::string> read_picked_text_file(const PickedFilesState& state,
                                                        const std::string& path);

}  // namespace vellumora::shell
