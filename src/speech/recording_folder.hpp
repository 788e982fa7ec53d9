#pragma once
// Asking where to save a voice-chat session's recordings: the system's folder dialog through the
// shell's dialog facility, with every option unset (no title, starting folder, file name, filter
// or owner window of our own).

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace vellumora {
class App;
}

namespace vellumora::speech {

// Blocks until the user closes the dialog; the chosen folder's absolute path, or nullopt when
// cancelled or when the dialog gave no folder. Call it on the blocking pool, never on the main
// thread. Fails with "Dialog task: state() called before manage() for ..." when no dialog facility
// is registered; the program goes on.
[[nodiscard]] Result<std::optional<std::filesystem::path>> pick_recording_folder(App& app);

// Runs pick_recording_folder on the runtime's blocking pool and waits for its answer; for the
// save command's task (a runtime worker).
[[nodiscard]] Result<std::optional<std::filesystem::path>> pick_recording_folder_on_blocking_pool(
    App& app);

}  // namespace vellumora::speech
