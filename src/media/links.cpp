/*
 * Sorts text into link kinds and passes a target to the platform opener. Both public classifiers
 * run the same refusal test and then share one prefix test, so a rule changed there reaches both.
 * open_with_os does no classifying of its own, so a caller that wants the check makes it first.
 */
#include "media/links.hpp"

#include <cctype>

#include "core/text.hpp"
#include "media/text.hpp"
#include "platform/opener.hpp"

namespace vellumora::media {
namespace {

bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 32 || c == 127) return true;
        // U+0080..U+009F are encoded C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

bool refused(std::string_view s) { return s.empty() || has_control(s) || has_edge_space(s); }

std::optional<LinkKind> classify(std::string_view s) {
    if (s.size() > 8 && ascii_istarts_with(s, "https://")) return LinkKind::Web;
    if (s.size() > 7 && ascii_istarts_with(s, "mailto:")) return LinkKind::Mail;
    if (s.front() == '/') return LinkKind::LocalFile;
    return std::nullopt;
}

}  // namespace

std::optional<LinkKind> open_target_kind(std::string_view text) {
    if (refused(text)) return std::nullopt;
    return classify(text);
}

std::optional<LinkKind> note_link_kind(std::string_view text) {
    if (refused(text)) return std::nullopt;
    if (text.size() > 7 && ascii_istarts_with(text, "http://")) return LinkKind::Web;
    auto k = classify(text);
    if (k == LinkKind::LocalFile) return std::nullopt;
    return k;
}

Result<void> open_with_os(platform::Opener& opener, const std::string& target) {
    auto r = opener.open(target);
    if (!r) return fail("The system could not open " + target + " (" + r.error().text() + ").");
    return {};
}

}  // namespace vellumora::media
