#pragma once
// The media library's commands: opening a media file, listing and renaming items, relinking,
// folders and labels, deleting an item, the sample import, opening links, saving text files and
// reading picked subtitle files.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_media_commands(CommandRegistry& r);

}  // namespace vellumora::commands
