/*
 * Derives names from paths by plain text and path operations, without touching the file system;
 * file_stem_of builds on file_name_of and passes on its empty result.
 */
#include "media/text.hpp"

namespace vellumora::media {

std::optional<std::string> file_name_of(const std::filesystem::path& p) {
    std::filesystem::path q = p;
    // Trailing separators name the same last component.
    std::string text = q.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    q = text;
    std::string name = q.filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
    return name;
}

std::optional<std::string> file_stem_of(const std::filesystem::path& p) {
    auto name = file_name_of(p);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::string file_arg(const std::string& path) { return "file:" + path; }

}  // namespace vellumora::media
