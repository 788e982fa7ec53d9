/*
 * Works out the program's folders from environment variables, with the password database as the
 * last source for the home folder. The data and cache folders go through xdg_dir, which asks
 * home_dir when its variable holds no absolute path, and then through below, which hands an empty
 * base on as empty. The only shared state is the replaceable account lookup, kept under
 * lookup_lock; the rest is worked out anew on each call.
 */
#include "core/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.hpp"

namespace vellumora {
namespace {

// The home folder of the account the process runs as, from the password database.
std::optional<std::string> password_database_home() {
    // sysconf answers -1 when the system names no size; 16384 bytes are the start then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach 1048576 (1 << 20),
    // the last size tried.
    while (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20)) {
        buf.resize(buf.size() * 2);
    }
    // found stays null both when the account has no entry and when the lookup failed. pw_dir
    // points into buf, so the result is a copy.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

std::mutex lookup_lock;
std::function<std::optional<std::string>()> account_home_lookup;

std::optional<std::string> account_home() {
    std::function<std::optional<std::string>()> lookup;
    {
        // The function is copied under the lock and called after it is released, so a lookup may
        // itself call set_account_home_lookup without a deadlock.
        std::scoped_lock guard(lookup_lock);
        lookup = account_home_lookup;
    }
    return lookup ? lookup() : password_database_home();
}

std::filesystem::path xdg_dir(const char* var, const char* fallback_below_home) {
    // A relative value counts as unset, as the XDG rules ask.
    if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) {
        return std::filesystem::path(v);
    }
    const std::filesystem::path home(home_dir());
    // home_dir may answer "" or a relative HOME; both end here as an empty path.
    if (!home.is_absolute()) return {};
    return home / fallback_below_home;
}

std::filesystem::path below(const std::filesystem::path& base, const char* name) {
    // Without the test, an empty base would turn "logs" into a path relative to the working
    // folder.
    return base.empty() ? base : base / name;
}

}  // namespace

std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h && is_valid_utf8(h)) return h;
    if (const char* u = std::getenv("USERPROFILE"); u && *u && is_valid_utf8(u)) return u;
    if (auto h = account_home(); h && is_valid_utf8(*h)) return *h;
    return "";
}

void set_account_home_lookup(std::function<std::optional<std::string>()> lookup) {
    std::scoped_lock guard(lookup_lock);
    account_home_lookup = std::move(lookup);
}

std::filesystem::path app_data_dir() {
    return below(xdg_dir("XDG_DATA_HOME", ".local/share"), kAppIdentifier);
}

std::filesystem::path app_cache_dir() {
    return below(xdg_dir("XDG_CACHE_HOME", ".cache"), kAppIdentifier);
}

std::filesystem::path app_log_dir() { return below(app_data_dir(), "logs"); }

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
