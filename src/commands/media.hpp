#pragma once
// The media library's commands: opening a media file, listing and renaming items, relinking,
// folders and labels, deleting an item, the sample import, opening links, saving text files and
// reading picked subtitle files.

#include <filesystem>
#include <optional>

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_media_commands(CommandRegistry& r);

// The folder of the program's installed resources: VELLUMORA_RESOURCES_DIR when set and not
// empty, else "resources" beside the running executable; none when neither can be had.
[[nodiscard]] std::optional<std::filesystem::path> resources_dir();

}  // namespace vellumora::commands
