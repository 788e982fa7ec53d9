#include "core/paths.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/text.hpp"

namespace vellumora {
namespace {

std::filesystem::path xdg_dir(const char* var, const char* fallback_below_home) {
    if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) {
        return std::filesystem::path(v);
    }
    return std::filesystem::path(home_dir()) / fallback_below_home;
}

}  // namespace

std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h && is_valid_utf8(h)) return h;
    if (const char* u = std::getenv("USERPROFILE"); u && is_valid_utf8(u)) return u;
    return "";
}

std::filesystem::path app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share") / kAppIdentifier; }

std::filesystem::path app_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache") / kAppIdentifier; }

std::filesystem::path app_log_dir() { return app_data_dir() / "logs"; }

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<std::filesystem::path> resources_dir() {
    if (const char* env = std::getenv("VELLUMORA_RESOURCES_DIR"); env && *env)
        return std::filesystem::path(env);
    if (auto dir = executable_dir()) return *dir / "resources";
    return std::nullopt;
}

}  // namespace vellumora
