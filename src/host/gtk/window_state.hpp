#pragma once
// The remembered placement of the windows: size, position and maximised state only (visibility,
// decorations and full screen are never saved or restored). One JSON file in the data folder,
// keyed by window label.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::gtk {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// The placement saved for `label`; nullopt when there is none or the file is unreadable or
// malformed (a bad file never stops the start).
[[nodiscard]] std::optional<WindowPlacement> load_window_placement(
    const std::filesystem::path& file, std::string_view label);
// Stores `placement` under `label`, keeping the other windows' entries; written to a temporary
// name first, then renamed over the file.
[[nodiscard]] Result<void> save_window_placement(const std::filesystem::path& file,
                                                 std::string_view label,
                                                 const WindowPlacement& placement);

}  // namespace vellumora::gtk
