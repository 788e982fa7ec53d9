#pragma once
// The media files the program was asked to open from outside the page: named on its command line
// at start, or handed over later by a second launch. They are kept until the page takes them with
// take_opened_files; the event "opened-files" (payload null) tells it that there are some.
//
// OpenedFilesState may be used from any thread; its lock is held only for the list operation.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora {
class App;
}

namespace vellumora::shell {

class OpenedFilesState {
  public:
    // Appends `paths` at the end, in order.
    void append(const std::vector<std::string>& paths);
    // The stored paths, leaving the list empty.
    [[nodiscard]] std::vector<std::string> drain();

  private:
    std::mutex lock;
    std::vector<std::string> paths;
};

// True when the extension of the file name of `path` (the text after its last "."; a name that
// only begins with a dot has none) is, ignoring ASCII case, one of mp4, m4v, mov, mkv, webm, mp3,
// m4a, wav, flac, ogg, aac.
[[nodiscard]] bool is_media_path(std::string_view path);

// The media paths among a command line, in order: the first argument (the program) and every
// argument that begins with "-" (such as "--hidden") are skipped, and so is an argument that is
// not valid UTF-8. Whether the files exist is not checked.
[[nodiscard]] std::vector<std::string> media_paths_from_args(const std::vector<std::string>& args);

// With paths: appends them to `state` and emits "opened-files" with null. Nothing at all for an
// empty list.
void push_opened_files(App& app, OpenedFilesState& state, const std::vector<std::string>& paths);

[[nodiscard]] inline std::vector<std::string> drain_opened_files(OpenedFilesState& state) {
    return state.drain();
}

// Hands the media files of a later launch's command line (`args`, its program first) to the page,
// as at start. Needs OpenedFilesState registered (the setup sequence does it). Any thread.
void deliver_opened_files(App& app, const std::vector<std::string>& args);

}  // namespace vellumora::shell
