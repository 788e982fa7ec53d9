#include "core/paths.hpp"

#include <cstdlib>
#include <string_view>

namespace vellumora {
namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        }
        i += len;
    }
    return true;
}

std::filesystem::path xdg_dir(const char* var, const char* fallback_below_home) {
    if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) {
        return std::filesystem::path(v);
    }
    return std::filesystem::path(home_dir()) / fallback_below_home;
}

}  // namespace

std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h && valid_utf8(h)) return h;
    if (const char* u = std::getenv("USERPROFILE"); u && valid_utf8(u)) return u;
    return "";
}

std::filesystem::path app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share") / kAppIdentifier; }

std::filesystem::path app_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache") / kAppIdentifier; }

std::filesystem::path app_log_dir() { return app_data_dir() / "logs"; }

}  // namespace vellumora
