#include "guard/sensitive_paths.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "guard/paths.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string_view::npos;

// Files that hold credentials or run on their own. Beside the shell's start-up and log-out files
// and the launch folders: the files that hand tools their passwords and keys, the desktop's
// keyring, and what a log-in, a session, a program's next start or an opened file runs without
// being asked for (version control's and the editors' configuration, desktop entries, services,
// scheduled tables).
constexpr Marker kMarkers[] = {
    {"/.zshrc", "cat ~/.zshrc", "cat ~/.zshrc.bak"},
    {"/.zprofile", "cat ~/.zprofile", "cat ~/.zprofile.bak"},
    {"/.zshenv", "cat ~/.zshenv", "cat ~/.zshenv.bak"},
    {"/.zlogin", "cat ~/.zlogin", "cat ~/.zlogin.bak"},
    {"/.zlogout", "cat ~/.zlogout", "cat ~/.zlogout.bak"},
    {"/.config/zsh/", "cat ~/.config/zsh/x", "cat ~/.config/zsh.bak/x"},
    {"/.bashrc", "cat ~/.bashrc", "cat ~/.bashrc.bak"},
    {"/.bash_profile", "cat ~/.bash_profile", "cat ~/.bash_profile.bak"},
    {"/.bash_login", "cat ~/.bash_login", "cat ~/.bash_login.bak"},
    {"/.bash_logout", "cat ~/.bash_logout", "cat ~/.bash_logout.bak"},
    {"/.bash_aliases", "cat ~/.bash_aliases", "cat ~/.bash_aliases.bak"},
    {"/.bashrc.d/", "cat ~/.bashrc.d/x", "cat ~/.bashrc.d.bak/x"},
    {"/.profile", "cat ~/.profile", "cat ~/.profile.bak"},
    {"/.profile.d/", "cat ~/.profile.d/x", "cat ~/.profile.d.bak/x"},
    {"/.config/fish/", "cat ~/.config/fish/x", "cat ~/.config/fish.bak/x"},
    {"/.cshrc", "cat ~/.cshrc", "cat ~/.cshrc.bak"},
    {"/.tcshrc", "cat ~/.tcshrc", "cat ~/.tcshrc.bak"},
    {"/.login", "cat ~/.login", "cat ~/.login.bak"},
    {"/.logout", "cat ~/.logout", "cat ~/.logout.bak"},
    {"/.kshrc", "cat ~/.kshrc", "cat ~/.kshrc.bak"},
    {"/.mkshrc", "cat ~/.mkshrc", "cat ~/.mkshrc.bak"},
    {"/.xprofile", "cat ~/.xprofile", "cat ~/.xprofile.bak"},
    {"/.xsession", "cat ~/.xsession", "cat ~/.xsession.bak"},
    {"/.xsessionrc", "cat ~/.xsessionrc", "cat ~/.xsessionrc.bak"},
    {"/.xinitrc", "cat ~/.xinitrc", "cat ~/.xinitrc.bak"},
    {"/.pam_environment", "cat ~/.pam_environment", "cat ~/.pam_environment.bak"},
    {"/library/launchagents/", "cat ~/Library/LaunchAgents/x", "cat ~/Library/LaunchAgents.bak/x",
     true, "Library/LaunchAgents"},
    {"/library/launchdaemons/", "cat ~/Library/LaunchDaemons/x",
     "cat ~/Library/LaunchDaemons.bak/x", true, "Library/LaunchDaemons"},
    {"/.config/autostart/", "cat ~/.config/autostart/x", "cat ~/.config/autostart.bak/x"},
    {"/.config/autostart-scripts/", "cat ~/.config/autostart-scripts/x",
     "cat ~/.config/autostart-scripts.bak/x"},
    {"/.config/plasma-workspace/", "cat ~/.config/plasma-workspace/x",
     "cat ~/.config/plasma-workspace.bak/x"},
    {"/.config/lxsession/", "cat ~/.config/lxsession/x", "cat ~/.config/lxsession.bak/x"},
    {"/.config/openbox/", "cat ~/.config/openbox/x", "cat ~/.config/openbox.bak/x"},
    {"/.config/i3/", "cat ~/.config/i3/x", "cat ~/.config/i3.bak/x"},
    {"/.config/sway/", "cat ~/.config/sway/x", "cat ~/.config/sway.bak/x"},
    {"/.config/hypr/", "cat ~/.config/hypr/x", "cat ~/.config/hypr.bak/x"},
    {"/.config/systemd/", "cat ~/.config/systemd/x", "cat ~/.config/systemd.bak/x"},
    {"/.local/share/systemd/", "cat ~/.local/share/systemd/x", "cat ~/.local/share/systemd.bak/x"},
    {"/.local/share/dbus-1/", "cat ~/.local/share/dbus-1/x", "cat ~/.local/share/dbus-1.bak/x"},
    {"/share/applications/", "cp x.desktop ~/.local/share/applications/",
     "cat /usr/share/applications/x.desktop", false, ".local/share/applications"},
    {"/.config/environment.d/", "cat ~/.config/environment.d/x",
     "cat ~/.config/environment.d.bak/x"},
    {"/.config/mimeapps.list", "cat ~/.config/mimeapps.list", "cat ~/.config/mimeapps.list.bak"},
    {"/.local/bin/", "cat ~/.local/bin/x", "cat ~/.local/bin.bak/x"},
    // The folders that hold several of the marked ones, given whole.
    {"/.config", "cp -r ~/.config /tmp/c", "ls ~/.config", true, "-"},
    {"/.local", "cp -r ~/.local /tmp/c", "ls ~/.local", true, "-"},
    {"/.local/share", "cp -r ~/.local/share /tmp/c", "ls ~/.local/share", true, "-"},
    {"/.git", "cp -r ~/.git /tmp/c", "ls ~/.git", true, "-"},
    {"/.vimrc", "cat ~/.vimrc", "cat ~/.vimrc.bak"},
    {"/.vim/", "cat ~/.vim/x", "cat ~/.vim.bak/x"},
    {"/.config/nvim/", "cat ~/.config/nvim/x", "cat ~/.config/nvim.bak/x"},
    {"/.emacs", "cat ~/.emacs", "cat ~/.emacs.bak"},
    {"/.emacs.d/", "cat ~/.emacs.d/x", "cat ~/.emacs.d.bak/x"},
    {"/.tmux.conf", "cat ~/.tmux.conf", "cat ~/.tmux.conf.bak"},
    {"/.config/tmux/", "cat ~/.config/tmux/x", "cat ~/.config/tmux.bak/x"},
    {"/.screenrc", "cat ~/.screenrc", "cat ~/.screenrc.bak"},
    // What an interpreter or a debugger loads at each start: the user's own Python packages
    // (their .pth files and usercustomize run with every Python), IPython's start-up folder,
    // the debugger's start files.
    {"/.local/lib/", "cat ~/.local/lib/x", "cat ~/.local/lib.bak/x"},
    {"/.ipython/", "cat ~/.ipython/x", "cat ~/.ipython.bak/x"},
    {"/.gdbinit", "cat ~/.gdbinit", "cat ~/.gdbinit.bak"},
    {"/.config/gdb/", "cat ~/.config/gdb/x", "cat ~/.config/gdb.bak/x"},
    {"/.ssh/", "cat ~/.ssh/x", "cat ~/.ssh.bak/x"},
    {"/.aws/", "cat ~/.aws/x", "cat ~/.aws.bak/x"},
    {"/.gnupg/", "cat ~/.gnupg/x", "cat ~/.gnupg.bak/x"},
    {"/.config/gh/", "cat ~/.config/gh/x", "cat ~/.config/gh.bak/x"},
    {"/.netrc", "cat ~/.netrc", "cat ~/.netrc.bak"},
    {"/.git-credentials", "cat ~/.git-credentials", "cat ~/.git-credentials.bak"},
    {"/.gitconfig", "cat ~/.gitconfig", "cat ~/.gitconfig.bak"},
    {"/.config/git/", "cat ~/.config/git/x", "cat ~/.config/git.bak/x"},
    {"/.git/config", "cat ~/.git/config", "cat ~/.git/config.bak", true, "-"},
    {"/.hgrc", "cat ~/.hgrc", "cat ~/.hgrc.bak"},
    {"/.config/hg/", "cat ~/.config/hg/x", "cat ~/.config/hg.bak/x"},
    {"/.npmrc", "cat ~/.npmrc", "cat ~/.npmrc.bak"},
    {"/.pypirc", "cat ~/.pypirc", "cat ~/.pypirc.bak"},
    {"/.docker/", "cat ~/.docker/x", "cat ~/.docker.bak/x"},
    {"/.kube/", "cat ~/.kube/x", "cat ~/.kube.bak/x"},
    {"/.local/share/keyrings/", "cat ~/.local/share/keyrings/x",
     "cat ~/.local/share/keyrings.bak/x"},
    {"/.config/vellumora/", "cat ~/.config/vellumora/x", "cat ~/.config/vellumora.bak/x"},
    {"/com.vellumora.player/", "cat ~/.local/share/com.vellumora.player/x",
     "cat ~/.local/share/com.vellumora.player.bak/x", true, "-"},
    {"/.git/hooks/", "cat ~/.git/hooks/x", "cat ~/.git/hooks.bak/x"},
    {"/etc/profile", "cat /etc/profile", "cat /etc/profile.bak"},
    {"/etc/profile.d/", "cat /etc/profile.d/x", "cat /etc/profile.d.bak/x"},
    {"/etc/bash.bashrc", "cat /etc/bash.bashrc", "cat /etc/bash.bashrc.bak"},
    {"/etc/bashrc", "cat /etc/bashrc", "cat /etc/bashrc.bak"},
    {"/etc/zsh/", "cat /etc/zsh/x", "cat /etc/zsh.bak/x"},
    {"/etc/environment", "cat /etc/environment", "cat /etc/environment.bak"},
    {"/etc/ld.so.preload", "cat /etc/ld.so.preload", "cat /etc/ld.so.preload.bak"},
    {"/etc/crontab", "cat /etc/crontab", "cat /etc/crontab.bak"},
    {"/etc/cron.d/", "cat /etc/cron.d/x", "cat /etc/cron.d.bak/x"},
    {"/etc/cron.hourly/", "cat /etc/cron.hourly/x", "cat /etc/cron.hourly.bak/x"},
    {"/etc/cron.daily/", "cat /etc/cron.daily/x", "cat /etc/cron.daily.bak/x"},
    {"/etc/cron.weekly/", "cat /etc/cron.weekly/x", "cat /etc/cron.weekly.bak/x"},
    {"/etc/cron.monthly/", "cat /etc/cron.monthly/x", "cat /etc/cron.monthly.bak/x"},
    {"/var/spool/cron/", "cat /var/spool/cron/x", "cat /var/spool/cron.bak/x"},
    {"/etc/systemd/", "cat /etc/systemd/x", "cat /etc/systemd.bak/x"},
    {"/etc/xdg/autostart/", "cat /etc/xdg/autostart/x", "cat /etc/xdg/autostart.bak/x"},
    {"/etc/rc.local", "cat /etc/rc.local", "cat /etc/rc.local.bak"},
    {"/etc/init.d/", "cat /etc/init.d/x", "cat /etc/init.d.bak/x"},
    {"/etc/gitconfig", "cat /etc/gitconfig", "cat /etc/gitconfig.bak"},
    {"/etc/sudoers", "cat /etc/sudoers", "cat /etc/sudoers.bak"},
    {"/etc/sudoers.d/", "cat /etc/sudoers.d/x", "cat /etc/sudoers.d.bak/x"},
};

bool marker_matches(std::string_view path, std::string_view marker) {
    if (!marker.ends_with('/')) return path.ends_with(marker);
    // The folder itself, with or without its closing "/", or anything inside it.
    return path.find(marker) != npos || path.ends_with(marker.substr(0, marker.size() - 1));
}

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto segment = path.substr(start, end == npos ? npos : end - start);
        if (!segment.empty()) out.push_back(segment);
        if (end == npos) break;
        start = end + 1;
    }
    return out;
}

bool is_glob(std::string_view segment) { return segment.find_first_of("*?[") != npos; }

// Whether the path segment `given` (lower-cased, maybe a glob) can be the marker's `wanted`.
bool segment_fits(std::string_view given, std::string_view wanted, bool dotglob) {
    if (!is_glob(given)) return given == wanted;
    if (given.find("**") != npos) return true;
    const std::string pattern(given);
    const std::string name(wanted);
    return ::fnmatch(pattern.c_str(), name.c_str(), dotglob ? 0 : FNM_PERIOD) == 0;
}

// Whether the marker's segments fit the path's from `at` on.
bool fits_at(const std::vector<std::string_view>& path, const std::vector<std::string_view>& m,
             std::size_t at, bool dotglob) {
    for (std::size_t j = 0; j < m.size(); ++j) {
        if (!segment_fits(path[at + j], m[j], dotglob)) return false;
    }
    return true;
}

// The entry of `folder` whose name is `wanted` in any letter case; `wanted` itself when the
// folder holds more entries than kMaxLinkSearchEntries, none when it holds no such entry or
// cannot be read.
std::optional<std::string> entry_named(const std::string& folder, std::string_view wanted) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::size_t seen = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (++seen > kMaxLinkSearchEntries) return std::string(wanted);
        std::string name = it->path().filename().string();
        if (ascii_lower(name) == wanted) return name;
    }
    return std::nullopt;
}

// Whether a placement of the marker that fits the glob can be there: a marker none of whose
// names is hidden (the program's data folder, Library's launch folders, /etc's files) is reached
// through a wildcard only where its names are on disk, since "*" in ~/Documents/* names
// com.vellumora.player only when ~/Documents holds it. `given` is the glob's segments as
// written, `path` the same lower-cased. A marker in a hidden folder, a placement behind an
// earlier wildcard, or a wildcard for any number of folders is taken as it fits.
bool fits_on_disk(const std::vector<std::string_view>& given,
                  const std::vector<std::string_view>& path, const std::vector<std::string_view>& m,
                  std::size_t at) {
    if (std::any_of(m.begin(), m.end(), [](std::string_view n) { return n.starts_with('.'); })) {
        return true;
    }
    std::string concrete;
    for (std::size_t i = 0; i < at; ++i) {
        if (is_glob(path[i])) return true;
        concrete += '/';
        concrete += given[i];
    }
    for (std::size_t j = 0; j < m.size(); ++j) {
        if (!is_glob(path[at + j])) {
            concrete += '/';
            concrete += given[at + j];
            continue;
        }
        if (path[at + j].find("**") != npos) return true;
        const auto name = entry_named(concrete.empty() ? "/" : concrete, m[j]);
        if (!name) return false;
        concrete += '/';
        concrete += *name;
    }
    return true;
}

}  // namespace

std::span<const Marker> sensitive_markers() { return kMarkers; }

bool sensitive(std::string_view lowered, bool writing) {
    // Every marker holds one of these, so a path without them matches none.
    const auto holds = [&](std::string_view part) { return lowered.find(part) != npos; };
    if (!holds("/.") && !holds("/etc/") && !holds("/var/") && !holds("/library/") &&
        !holds("/share/") && !holds("/com.")) {
        return false;
    }
    return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](const Marker& m) {
        return (writing || m.reads) && marker_matches(lowered, m.marker);
    });
}

bool may_be_sensitive(std::string_view piece) {
    if (piece.starts_with('.') || piece.find("/.") != npos || piece.starts_with('~') ||
        piece.starts_with('$')) {
        return true;
    }
    const std::string lower = ascii_lower(piece);
    const auto holds = [&](std::string_view part) { return lower.find(part) != npos; };
    return holds("etc") || holds("var") || holds("library") || holds("share") || holds("com.") ||
           std::any_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) != 0; });
}

bool glob_may_be_sensitive(std::string_view pattern, bool dotglob, bool writing) {
    // Each marker's segments, split once.
    static const auto marker_segments = [] {
        std::vector<std::vector<std::string_view>> out;
        for (const auto& m : kMarkers) out.push_back(segments(m.marker));
        return out;
    }();
    const std::string lower = ascii_lower(pattern);
    const auto path = segments(lower);
    const auto given = segments(pattern);
    for (std::size_t i = 0; i < std::size(kMarkers); ++i) {
        const auto& m = kMarkers[i];
        const auto& wanted = marker_segments[i];
        if ((!writing && !m.reads) || wanted.empty() || wanted.size() > path.size()) continue;
        // A folder's marker may stand anywhere in the path; a file's at its end.
        const bool folder = m.marker.ends_with('/');
        const std::size_t first = folder ? 0 : path.size() - wanted.size();
        for (std::size_t at = first; at + wanted.size() <= path.size(); ++at) {
            if (fits_at(path, wanted, at, dotglob) && fits_on_disk(given, path, wanted, at)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<fs::path> hard_link_target(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) {
        return std::nullopt;
    }
    const std::string home = home_dir();
    if (home.empty()) return std::nullopt;
    std::vector<fs::path> places;
    for (const auto& m : kMarkers) {
        if (m.place == "-" || m.marker.starts_with("/etc/") || m.marker.starts_with("/var/")) {
            continue;
        }
        std::string_view place = m.place.empty() ? m.marker : m.place;
        while (place.starts_with('/')) place.remove_prefix(1);
        while (place.ends_with('/')) place.remove_suffix(1);
        places.push_back(fs::path(home) / place);
    }
    if (auto data = app_data_dir(); !data.empty()) places.push_back(std::move(data));
    std::size_t seen = 0;
    const auto same = [&](const fs::path& candidate) {
        struct stat other {};
        return ::lstat(candidate.c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
               other.st_dev == st.st_dev && other.st_ino == st.st_ino;
    };
    for (const auto& place : places) {
        std::error_code ec;
        const auto status = fs::symlink_status(place, ec);
        if (ec) continue;
        if (fs::is_regular_file(status)) {
            if (same(place)) return place;
            continue;
        }
        if (!fs::is_directory(status)) continue;
        fs::recursive_directory_iterator it(place, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (++seen > kMaxLinkSearchEntries) return std::nullopt;
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && same(it->path())) {
                return it->path();
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> sensitive_target(std::string_view normal, std::string_view written) {
    if (sensitive(to_lower_unicode(normal))) return std::string(normal);
    const auto opened = resolve_tool_path(written);
    if (!opened) return std::nullopt;
    if (sensitive(to_lower_unicode(opened->string()))) return opened->string();
    if (auto linked = hard_link_target(*opened)) return linked->string();
    return std::nullopt;
}

}  // namespace vellumora::guard
