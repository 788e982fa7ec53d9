#pragma once
// The program's progress shown on its launcher (the dock's entry, or the taskbar button): a bar
// at a whole percentage, or nothing. Best effort: failures of the desktop are ignored. Safe from
// any thread.

#include <optional>

namespace vellumora::platform {

class TaskbarProgress {
  public:
    virtual ~TaskbarProgress() = default;
    // A percentage from 0 to 100 shows the bar there; none removes it.
    virtual void show(std::optional<int> percent) = 0;
};

}  // namespace vellumora::platform
