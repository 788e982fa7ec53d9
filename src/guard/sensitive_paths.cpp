#include "guard/sensitive_paths.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "guard/paths.hpp"
#include "guard/protected_places.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string_view::npos;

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

// Whether the path segment `given` (lower-cased, maybe a glob) can be the marker's `wanted`
// (maybe a pattern of its own).
bool fits_pattern(std::string_view pattern, std::string_view name, int flags) {
    // Segments are short: copies on the stack, so that a check allocates nothing.
    char p[256];
    char n[256];
    if (pattern.size() >= sizeof p || name.size() >= sizeof n) {
        return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), flags) == 0;
    }
    pattern.copy(p, pattern.size());
    p[pattern.size()] = '\0';
    name.copy(n, name.size());
    n[name.size()] = '\0';
    return ::fnmatch(p, n, flags) == 0;
}

bool segment_fits(std::string_view given, std::string_view wanted, bool dotglob) {
    const bool given_glob = is_glob(given);
    const bool wanted_glob = is_glob(wanted);
    if (!given_glob && !wanted_glob) return given == wanted;
    if (!given_glob) return fits_pattern(wanted, given, FNM_PERIOD);
    if (given.find("**") != npos) return true;
    // Two patterns meet unless the marker's names are hidden and the glob cannot reach those.
    if (wanted_glob) return !wanted.starts_with('.') || given.starts_with('.') || dotglob;
    return fits_pattern(given, wanted, dotglob ? 0 : FNM_PERIOD);
}

// Whether the marker's segments fit the path's from `at` on.
bool fits_at(const std::vector<std::string_view>& path, const std::vector<std::string_view>& m,
             std::size_t at, bool dotglob) {
    for (std::size_t j = 0; j < m.size(); ++j) {
        if (!segment_fits(path[at + j], m[j], dotglob)) return false;
    }
    return true;
}

// The entry of `folder` whose name is `wanted` (or fits it, a pattern) in any letter case; `wanted`
// itself when the folder holds more entries than kMaxLinkSearchEntries, none when it holds no such
// entry or cannot be read.
std::optional<std::string> entry_named(const std::string& folder, std::string_view wanted) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::size_t seen = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (++seen > kMaxLinkSearchEntries) return std::string(wanted);
        std::string name = it->path().filename().string();
        const std::string lower = ascii_lower(name);
        if (lower == wanted || (is_glob(wanted) && ::fnmatch(std::string(wanted).c_str(),
                                                             lower.c_str(), FNM_PERIOD) == 0)) {
            return name;
        }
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

// A place of the policy as the guard reads it: a name wherever it stands, lower-cased.
struct Marker {
    std::string text;                        // "/.ssh/", "/.netrc", "/etc/shadow", "/.*history"
    std::vector<std::string_view> segments;  // of `text`
    bool folder = false;
    bool pattern = false;  // a segment holds a wildcard
    bool reads = true;     // reading it asks as well as writing it
    bool hidden = false;   // a contained command sees it empty
    // Of a marker with a blank: its text up to the blank, which ends the piece of a shell word
    // that names it (the words' paths are split at blanks).
    std::string before_blank;
};

std::vector<Marker> make_markers() {
    std::vector<Marker> out;
    for (const auto& p : protected_places()) {
        Marker m;
        const std::string_view path = place_path(p.place);
        m.text = ascii_lower(path.starts_with('/') ? std::string(path) : "/" + std::string(path));
        m.folder = place_is_folder(p.place);
        if (m.folder) m.text += '/';
        m.pattern = m.text.find_first_of("*?[") != npos;
        m.reads = reading_asks(p.holds);
        m.hidden = hidden_from_contained(p.holds);
        if (const auto blank = m.text.find(' '); blank != npos) {
            m.before_blank = m.text.substr(0, blank);
        }
        out.push_back(std::move(m));
    }
    // The segments view the texts, which no longer move.
    for (auto& m : out) m.segments = segments(m.text);
    return out;
}

const std::vector<Marker>& markers() {
    static const std::vector<Marker> all = make_markers();
    return all;
}

// Whether the lower-cased `path` holds the marker: a folder's anywhere, with or without its
// closing "/" or with anything inside it, a file's at its end; a marker with a blank also where
// the path ends with its text up to the blank.
bool marker_matches(std::string_view path, const Marker& m) {
    if (!m.before_blank.empty() && path.ends_with(m.before_blank)) return true;
    if (!m.pattern) {
        if (!m.folder) return path.ends_with(m.text);
        const std::string_view text = m.text;
        return path.find(text) != npos || path.ends_with(text.substr(0, text.size() - 1));
    }
    const auto given = segments(path);
    const auto& wanted = m.segments;
    if (wanted.size() > given.size()) return false;
    const auto fits = [&](std::size_t at) {
        for (std::size_t j = 0; j < wanted.size(); ++j) {
            if (!segment_fits(given[at + j], wanted[j], false)) return false;
        }
        return true;
    };
    if (!m.folder) return fits(given.size() - wanted.size());
    for (std::size_t at = 0; at + wanted.size() <= given.size(); ++at) {
        if (fits(at)) return true;
    }
    return false;
}

// The characters that follow a "/" where a marker begins: a path with none of them after any
// of its "/" matches no marker.
const std::array<bool, 256>& marker_starts() {
    static const auto starts = [] {
        std::array<bool, 256> out{};
        for (const auto& m : markers()) out[static_cast<unsigned char>(m.text[1])] = true;
        return out;
    }();
    return starts;
}

// The names that begin the markers that do not begin with ".", as far as they hold no
// wildcard: "etc", "snap", "com.vellumora.player".
const std::vector<std::string>& plain_first_names() {
    static const auto names = [] {
        std::vector<std::string> out;
        for (const auto& m : markers()) {
            std::string_view first = m.segments.front();
            first = first.substr(0, first.find_first_of("*?["));
            if (first.empty() || first.starts_with('.')) continue;
            if (std::find(out.begin(), out.end(), first) == out.end()) out.emplace_back(first);
        }
        return out;
    }();
    return names;
}

// The markers by their first segment, so that a path is held only to those whose first name it
// has; a marker with a wildcard or a blank is held to every path.
struct MarkerIndex {
    std::unordered_map<std::string_view, std::vector<const Marker*>> by_first;
    std::vector<const Marker*> others;
};

const MarkerIndex& marker_index() {
    static const auto index = [] {
        MarkerIndex out;
        for (const auto& m : markers()) {
            if (m.pattern || !m.before_blank.empty()) {
                out.others.push_back(&m);
            } else {
                out.by_first[m.segments.front()].push_back(&m);
            }
        }
        return out;
    }();
    return index;
}

// Which markers a use of a path is held to.
enum class Use { Reading, Writing, ReadingUncontained };

bool counts(const Marker& m, Use use) {
    switch (use) {
        case Use::Writing:
            return true;
        case Use::Reading:
            return m.reads;
        case Use::ReadingUncontained:
            return m.reads || m.hidden;
    }
    return true;
}

bool matches_a_marker(std::string_view lowered, Use use) {
    const auto& starts = marker_starts();
    bool may = false;
    for (std::size_t at = lowered.find('/'); at != npos && !may; at = lowered.find('/', at + 1)) {
        may = at + 1 < lowered.size() && starts[static_cast<unsigned char>(lowered[at + 1])];
    }
    if (!may) return false;
    const auto& index = marker_index();
    const auto given = segments(lowered);
    for (std::size_t at = 0; at < given.size(); ++at) {
        const auto found = index.by_first.find(given[at]);
        if (found == index.by_first.end()) continue;
        for (const Marker* m : found->second) {
            const std::size_t count = m->segments.size();
            // A folder's segments anywhere, a file's at the path's end.
            if (!counts(*m, use) || at + count > given.size() ||
                (!m->folder && at + count != given.size())) {
                continue;
            }
            if (std::equal(m->segments.begin() + 1, m->segments.end(), given.begin() + at + 1)) {
                return true;
            }
        }
    }
    return std::any_of(index.others.begin(), index.others.end(), [&](const Marker* m) {
        return counts(*m, use) && marker_matches(lowered, *m);
    });
}

// The folder an XDG variable names, normalised and lower-cased; empty when it is not set to an
// absolute path. The variables' last texts are kept, since most calls find them unchanged.
std::string_view xdg_folder(std::size_t i) {
    thread_local std::array<std::string, std::size(kXdgFolders)> raw;
    thread_local std::array<std::string, std::size(kXdgFolders)> folder;
    const char* value = std::getenv(kXdgFolders[i].variable);
    const std::string_view now = value == nullptr ? "" : value;
    if (now != raw[i]) {
        raw[i] = std::string(now);
        folder[i] = now.starts_with('/') ? to_lower_unicode(lexically_normal(now)) : "";
        if (folder[i] == "/") folder[i].clear();
    }
    return folder[i];
}

// Whether the lower-cased path is a marked one for `use`, also below a folder an XDG variable
// moved, which is judged as the path below the home it stands for: $XDG_CONFIG_HOME/gh/hosts.yml
// as ~/.config/gh/hosts.yml.
bool marked_for(std::string_view lowered, Use use) {
    if (matches_a_marker(lowered, use)) return true;
    if (!lowered.starts_with('/')) return false;
    for (std::size_t i = 0; i < std::size(kXdgFolders); ++i) {
        const std::string_view folder = xdg_folder(i);
        if (folder.empty() || !at_or_inside(lowered, folder)) continue;
        std::string_view below = kXdgFolders[i].below_home;
        below.remove_suffix(1);
        std::string as_home = "/" + std::string(below);
        as_home += lowered.substr(folder.size());
        if (matches_a_marker(as_home, use)) return true;
    }
    return false;
}

}  // namespace

bool sensitive(std::string_view lowered, bool writing) {
    return marked_for(lowered, writing ? Use::Writing : Use::Reading);
}

bool sensitive_to_read_uncontained(std::string_view lowered) {
    return marked_for(lowered, Use::ReadingUncontained);
}

std::size_t judged_from(std::string_view lowered_folder) {
    static const std::size_t longest = [] {
        std::size_t n = 0;
        for (const auto& m : markers()) n = std::max(n, m.text.size());
        return n;
    }();
    if (lowered_folder.size() <= longest) return 0;
    // Below a folder an XDG variable moved, the path is judged by what it stands for, which only
    // the whole folder shows.
    for (std::size_t i = 0; i < std::size(kXdgFolders); ++i) {
        const std::string_view folder = xdg_folder(i);
        if (!folder.empty() && at_or_inside(lowered_folder, folder)) return 0;
    }
    const auto slash = lowered_folder.rfind('/', lowered_folder.size() - longest);
    return slash == npos ? 0 : slash;
}

bool may_be_sensitive(std::string_view piece) {
    if (piece.starts_with('.') || piece.find("/.") != npos || piece.starts_with('~') ||
        piece.starts_with('$')) {
        return true;
    }
    const std::string lower = ascii_lower(piece);
    const auto& names = plain_first_names();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return lower.find(n) != npos; }) ||
           std::any_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) != 0; });
}

bool glob_may_be_sensitive(std::string_view pattern, bool dotglob, bool writing) {
    const std::string lower = ascii_lower(pattern);
    const auto path = segments(lower);
    const auto given = segments(pattern);
    const auto& index = marker_index();
    // A folder's marker may stand anywhere in the path; a file's at its end.
    const auto fits = [&](const Marker& m, std::size_t at) {
        const auto& wanted = m.segments;
        if ((!writing && !m.reads) || at + wanted.size() > path.size() ||
            (!m.folder && at + wanted.size() != path.size())) {
            return false;
        }
        return fits_at(path, wanted, at, dotglob) && fits_on_disk(given, path, wanted, at);
    };
    for (std::size_t at = 0; at < path.size(); ++at) {
        // Where the path's segment is a name, only the markers that begin with it can start there.
        if (is_glob(path[at])) {
            if (std::any_of(markers().begin(), markers().end(),
                            [&](const Marker& m) { return fits(m, at); })) {
                return true;
            }
            continue;
        }
        if (const auto found = index.by_first.find(path[at]); found != index.by_first.end()) {
            for (const Marker* m : found->second) {
                if (fits(*m, at)) return true;
            }
        }
        for (const Marker* m : index.others) {
            if (fits(*m, at)) return true;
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
    // The home's places that are one file or folder; a folder of several is searched through
    // its own places.
    std::vector<fs::path> places;
    for (const auto& p : protected_places()) {
        const std::string_view place = place_path(p.place);
        if (place_base(p.place) != PlaceBase::Home || p.holds == Holds::Several ||
            place.find_first_of("*?[") != npos) {
            continue;
        }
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

std::optional<std::string> sensitive_target(std::string_view normal, std::string_view written,
                                            bool writing) {
    const auto marked = [&](std::string_view path) {
        const std::string lowered = to_lower_unicode(path);
        return writing ? sensitive(lowered, true) : sensitive_to_read_uncontained(lowered);
    };
    if (marked(normal)) return std::string(normal);
    const auto opened = resolve_tool_path(written);
    if (!opened) return std::nullopt;
    if (marked(opened->string())) return opened->string();
    if (auto linked = hard_link_target(*opened)) return linked->string();
    return std::nullopt;
}

}  // namespace vellumora::guard
