#pragma once
// Which targets the program hands to the desktop's default handler, and the hand-over itself.
// The classifiers are pure; open_with_os goes through the platform opener seam.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::platform {
class Opener;
}

namespace vellumora::media {

enum class LinkKind { Web, Mail, LocalFile };

// Refuses (none) a text with white space at either end, a control character (below 32, or 127
// to 159) or nothing at all; then, comparing ASCII letters without case: Web for "https://" and
// at least one more character, Mail for "mailto:" and at least one more, LocalFile for a text
// beginning with "/".
[[nodiscard]] std::optional<LinkKind> open_target_kind(std::string_view text);
// A study note's link: the same refusals; Web also for "http://" and at least one more
// character; never LocalFile.
[[nodiscard]] std::optional<LinkKind> note_link_kind(std::string_view text);

// Hands `target` to the desktop's default handler without waiting for it. Fails with
// "The system could not open {target} ({cause})."
[[nodiscard]] Result<void> open_with_os(platform::Opener& opener, const std::string& target);

}  // namespace vellumora::media
