#include "core/paths.hpp"

#include <cstdlib>
#include <string_view>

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

}  // namespace vellumora
