/*
 * Finds the model file to serve: read_selected_model gives the saved choice, and
 * default_model_path searches the model folders by rule. Each call looks at the file system afresh
 * and nothing is cached, so a result holds only for the moment it was made.
 */
#include "llm/config.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

std::optional<std::string> read_text_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// The case must match, and a file named just ".gguf" has no extension by the rules of
// std::filesystem.
bool has_gguf_extension(const fs::path& p) { return p.extension() == ".gguf"; }

}  // namespace

fs::path config_dir() {
    const fs::path dir = fs::path(home_dir()) / ".config" / "vellumora";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path selected_model_file() { return config_dir() / kSelectedModelFile; }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// The error_code form of status does not throw. Links are followed, so a link whose target is gone
// counts as missing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

bool is_regular_file_path(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

std::optional<std::string> read_selected_model() {
    auto text = read_text_file(selected_model_file());
    if (!text) return std::nullopt;
    // Editors often end a file with a newline, which would otherwise become part of the path.
    std::string trimmed = trim_unicode(*text);
    if (trimmed.empty() || !path_exists(trimmed)) return std::nullopt;
    return trimmed;
}

std::vector<fs::path> model_search_dirs(const ModelsFolder& models) {
    std::vector<fs::path> dirs{models.dir};
    const fs::path home_models = fs::path(home_dir()) / "models";
    // Compares spelling only, after resolving "." and "..", without touching the disk. A link to
    // the same folder is still listed twice, which does not change what default_model_path picks.
    if (home_models.lexically_normal() != dirs.front().lexically_normal()) {
        dirs.push_back(home_models);
    }
    return dirs;
}

// The default file is looked for in all folders before any other model counts, so one in
// home/models wins over a different ".gguf" in the models folder.
std::optional<std::string> default_model_path(const ModelsFolder& models) {
    const auto dirs = model_search_dirs(models);
    for (const auto& dir : dirs) {
        const fs::path candidate = dir / kDefaultModelFile;
        if (path_exists(candidate)) return path_text(candidate);
    }
    std::vector<fs::path> found;
    for (const auto& dir : dirs) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (has_gguf_extension(it->path())) found.push_back(it->path());
        }
    }
    if (found.empty()) return std::nullopt;
    // Directory order is unspecified; taking the smallest path makes the choice repeatable.
    return path_text(*std::min_element(found.begin(), found.end()));
}

}  // namespace vellumora::llm
