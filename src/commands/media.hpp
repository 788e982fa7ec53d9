#pragma once
// The media library's commands: opening a media file, listing and renaming items, relinking,
// folders and labels, deleting an item, the sample import, opening links, saving text files and
// reading picked subtitle files; and what is derived from an item's media: the waveform and its
// zoom levels, the pitch contour and spectrogram, scrub previews, the frame rate, clips and the
// loudness.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_media_commands(CommandRegistry& r);

}  // namespace vellumora::commands
