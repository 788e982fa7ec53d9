#pragma once
// Progress on the dock's launcher entry: the "Update" signal of com.canonical.Unity.LauncherEntry
// on the session bus, for the desktop entry vellumora.desktop, with "progress" (0 to 1) and
// "progress-visible". Docks that do not listen ignore it.

#include "platform/taskbar.hpp"

namespace vellumora::platform {

class LauncherEntryProgress final : public TaskbarProgress {
  public:
    void show(std::optional<int> percent) override;
};

}  // namespace vellumora::platform
