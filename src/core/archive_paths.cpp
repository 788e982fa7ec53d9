/*
 * Checks an archive entry's name and resolves it purely as text, keeping the accepted components
 * on a stack.
 */
#include "core/archive_paths.hpp"

namespace vellumora {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<EntryPath> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' && ascii_letter(name[0])) return std::nullopt;
    EntryPath out;
    out.folder = name.ends_with('/') || name.ends_with('\\');
    std::size_t start = 0;
    // A trailing separator leaves one last empty component, which is dropped; an empty name
    // likewise yields the root.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view comp = name.substr(start, end - start);
        if (comp == "..") {
            // Checked at each step, not on the final result: "a/../b" gives "b", but "a/../../b"
            // is refused at its second "..".
            if (out.parts.empty()) return std::nullopt;
            out.parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            out.parts.emplace_back(comp);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace vellumora
