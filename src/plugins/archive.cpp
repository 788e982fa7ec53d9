#include "plugins/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/archive_paths.hpp"
#include "core/digest.hpp"
#include "core/kill_points.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "core/zip_reader.hpp"
#include "mcp/connection.hpp"
#include "mcp/state.hpp"
#include "skills/skills.hpp"

namespace vellumora::plugins {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGithubPrefix = "https://github.com/";
constexpr std::string_view kUnsafe = "archive contains an unsafe path and was not installed: ";
constexpr std::string_view kSpecial =
    "archive contains a link or special file and was not installed: ";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// --- Raw entry names -------------------------------------------------------------------------
// libzip hands names out as C strings, so a name holding a NUL would reach us cut short. The
// names are therefore read from the central directory's own bytes, in its order, which is the
// order of libzip's indexes.

std::uint64_t le(std::string_view b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

bool has_signature(std::string_view b, std::uint64_t at, std::uint32_t sig, std::uint64_t need) {
    return at <= b.size() && b.size() - at >= need && le(b, at, 4) == sig;
}

std::optional<std::vector<std::string>> walk_directory(std::string_view b, std::uint64_t start,
                                                       std::uint64_t count) {
    std::vector<std::string> names;
    std::uint64_t at = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!has_signature(b, at, 0x02014b50, 46)) return std::nullopt;
        const std::uint64_t name_len = le(b, at + 28, 2);
        const std::uint64_t extra_len = le(b, at + 30, 2);
        const std::uint64_t comment_len = le(b, at + 32, 2);
        if (b.size() - at - 46 < name_len + extra_len + comment_len) return std::nullopt;
        names.emplace_back(b.substr(at + 46, name_len));
        at += 46 + name_len + extra_len + comment_len;
    }
    return names;
}

std::optional<std::vector<std::string>> raw_entry_names(std::string_view b) {
    if (b.size() < 22) return std::nullopt;
    const std::size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
    std::size_t eocd = b.size() - 22;
    while (!has_signature(b, eocd, 0x06054b50, 22)) {
        if (eocd == lowest) return std::nullopt;
        --eocd;
    }
    std::uint64_t count = le(b, eocd + 10, 2);
    std::uint64_t size = le(b, eocd + 12, 4);
    std::uint64_t offset = le(b, eocd + 16, 4);
    std::uint64_t end = eocd;
    if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        if (eocd < 20 || !has_signature(b, eocd - 20, 0x07064b50, 20)) return std::nullopt;
        const std::uint64_t record = le(b, eocd - 20 + 8, 8);
        if (!has_signature(b, record, 0x06064b50, 56)) return std::nullopt;
        count = le(b, record + 32, 8);
        size = le(b, record + 40, 8);
        offset = le(b, record + 48, 8);
        end = record;
    }
    if (auto names = walk_directory(b, offset, count)) return names;
    // Bytes in front of the archive (a self-extractor's) shift every offset it states.
    if (size <= end) return walk_directory(b, end - size, count);
    return std::nullopt;
}

// --- The archive -----------------------------------------------------------------------------

Result<ZipReader> open_zip(std::string_view bytes) {
    auto z = ZipReader::open_borrowed(bytes);
    if (!z) return fail("not a valid zip: " + z.error().text());
    return z;
}

struct NotedEntry {
    std::uint64_t index = 0;
    std::vector<std::string> parts;  // below the destination, the top folder stripped
    std::uint64_t size = 0;          // as declared
    std::string path{};              // the parts joined with "/"
};

// The first pass: every entry judged, nothing written.
Result<std::vector<NotedEntry>> plan_entries(const ZipReader& z, std::string_view bytes) {
    const auto entry_count = z.entry_count();
    if (!entry_count) return fail("not a valid zip: no entry count");
    const std::uint64_t count = *entry_count;
    if (count > kMaxArchiveEntries) {
        return fail(fmt::format("archive has {} entries, more than the {} allowed", count,
                                kMaxArchiveEntries));
    }
    auto names = raw_entry_names(bytes);
    if (!names || names->size() != count) {
        return fail("not a valid zip: its central directory cannot be read");
    }
    std::vector<NotedEntry> noted;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto size = z.declared_size(i);
        if (!size) return fail(fmt::format("read entry: {}", size.error().text()));
        if (!*size) return fail("read entry: the entry states no size");
        const std::uint64_t declared = **size;
        const std::string& name = (*names)[i];
        auto refuse = [&](std::string_view why) {
            return fail(std::string(why) + to_valid_utf8(name));
        };
        if (name.size() > kMaxEntryNameBytes) return refuse(kUnsafe);
        auto path = safe_entry_path(name);
        if (!path) return refuse(kUnsafe);
        if (z.is_special(i)) return refuse(kSpecial);
        if (__builtin_add_overflow(total, declared, &total) || total > kMaxUnpackedBytes) {
            return fail(fmt::format("archive unpacks to more than {} bytes, which is too large",
                                    kMaxUnpackedBytes));
        }
        if (path->folder) continue;
        // A file that stands for the destination itself ("a/..") has nowhere to go.
        if (path->parts.empty()) return refuse(kUnsafe);
        noted.push_back(NotedEntry{i, std::move(path->parts), declared});
    }
    if (noted.empty()) return fail("archive contains no files");
    // One folder holding everything (a repository's archive) is not part of the plug-in.
    const std::string top = noted.front().parts.front();
    const bool strip = std::all_of(noted.begin(), noted.end(), [&](const NotedEntry& e) {
        return e.parts.size() > 1 && e.parts.front() == top;
    });
    if (strip) {
        for (auto& e : noted) e.parts.erase(e.parts.begin());
    }
    // A path that one entry writes as a file and another needs as a folder cannot be unpacked.
    std::set<std::string> files;
    std::set<std::string> folders;
    for (auto& e : noted) {
        e.path = fmt::format("{}", fmt::join(e.parts, "/"));
        files.insert(e.path);
        for (std::size_t cut = e.path.find('/'); cut != std::string::npos;
             cut = e.path.find('/', cut + 1)) {
            folders.insert(e.path.substr(0, cut));
        }
    }
    for (const auto& f : files) {
        if (folders.contains(f)) {
            return fail(fmt::format(
                "archive contains a path that is both a file and a folder and was not installed: "
                "{}",
                to_valid_utf8(f)));
        }
    }
    return noted;
}

// The entry's bytes, never more than it declares.
Result<std::string> read_entry(const ZipReader& z, const NotedEntry& e) {
    auto out = z.read_index(e.index, e.size);
    if (!out) return fail(fmt::format("read: {}", out.error().text()));
    if (out->size() > e.size) return fail("read: entry larger than declared");
    return std::move(*out);
}

Result<void> write_new_file(const fs::path& target, std::string_view content, bool replace) {
    // A later entry of the same path replaces the file an earlier one wrote; nothing else can be
    // there, since the folder is new and no entry makes a link.
    if (replace && ::unlink(target.c_str()) != 0 && errno != ENOENT) {
        return fail(fmt::format("write {}: {}", path_text(target), errno_text(errno)));
    }
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("write {}: {}", path_text(target), errno_text(errno)));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return fail(fmt::format("write {}: {}", path_text(target), errno_text(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return fail(fmt::format("write {}: {}", path_text(target), errno_text(errno)));
    }
    return {};
}

Result<void> unpack(const ZipReader& z, const std::vector<NotedEntry>& entries,
                    const fs::path& dest) {
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return fail("create dir: " + ec.message());
    std::set<fs::path> made{dest};
    std::set<std::string> written;
    for (const auto& e : entries) {
        const fs::path target = dest / e.path;
        if (made.insert(target.parent_path()).second) {
            fs::create_directories(target.parent_path(), ec);
            if (ec) return fail("mkdir: " + ec.message());
        }
        const std::string content = TRY(read_entry(z, e));
        TRY(write_new_file(target, content, !written.insert(e.path).second));
        if (written.size() == 1) kill_point("plugin-unpacking");
    }
    return {};
}

// What an inspection keeps of the archive: the manifest and the skills' files, by path.
struct Contents {
    std::optional<std::string> manifest;
    std::vector<std::pair<std::string, std::string>> skill_files;  // folder name, text
};

Contents keep_contents(const std::vector<NotedEntry>& entries, std::vector<std::string> texts) {
    Contents out;
    std::map<std::string, std::size_t> last;  // a later entry of one path replaces an earlier one
    for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].path] = i;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NotedEntry& e = entries[i];
        if (last[e.path] != i) continue;
        if (e.path == "plugin.json") {
            out.manifest = std::move(texts[i]);
        } else if (e.parts.size() == 3 && e.parts[0] == "skills" && e.parts[2] == "SKILL.md") {
            out.skill_files.emplace_back(e.parts[1], std::move(texts[i]));
        }
    }
    return out;
}

std::vector<PluginSkillPreview> list_skills(const Contents& contents) {
    std::vector<PluginSkillPreview> out;
    for (const auto& [folder, text] : contents.skill_files) {
        std::string name = normalize_slug(to_valid_utf8(folder));
        if (name.empty()) continue;
        const std::string summary =
            to_valid_utf8(std::string_view(text).substr(0, skills::kSkillSummaryBytes));
        std::string description = skills::parse_skill_summary(summary, name).description;
        out.push_back(PluginSkillPreview{std::move(name), std::move(description)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace

std::string normalize_plugin_url(std::string_view address) {
    std::string url = trim_unicode(address);
    while (url.ends_with('/')) url.pop_back();
    if (!url.starts_with(kGithubPrefix)) return url;
    const std::string_view rest = std::string_view(url).substr(kGithubPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
        return url;
    }
    const std::string_view owner = rest.substr(0, slash);
    std::string_view repo = rest.substr(slash + 1);
    if (repo.size() > 4 && repo.ends_with(".git")) repo.remove_suffix(4);
    return fmt::format("{}{}/{}/archive/HEAD.zip", kGithubPrefix, owner, repo);
}

Result<std::string> download_plugin_archive(std::string_view address,
                                            const DownloadLimits& limits) {
    const std::string url = normalize_plugin_url(address);
    const auto deadline = std::chrono::steady_clock::now() + limits.timeouts.total;
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.url = current;
        request.user_agent = "vellumora";
        request.timeouts = limits.timeouts;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        request.timeouts.total = std::max(left, std::chrono::milliseconds(1));
        request.max_body_bytes = limits.max_bytes;
        request.over_limit = OverLimit::Fail;
        auto reply = http_send(request);
        if (!reply) return fail(fmt::format("could not reach {}: {}", url, reply.error().text()));
        if (reply->status >= 300 && reply->status <= 399 && reply->redirect_url) {
            if (redirects == kMaxRedirects) {
                return fail(
                    fmt::format("could not reach {}: more than {} redirects", url, kMaxRedirects));
            }
            const std::string& target = *reply->redirect_url;
            if (!target.starts_with("http://") && !target.starts_with("https://")) {
                return fail(fmt::format(
                    "could not reach {}: redirected to an address that is not http or https", url));
            }
            current = target;
            continue;
        }
        if (!reply->success()) {
            return fail(
                fmt::format("{} returned {} {}", url, reply->status, status_reason(reply->status)));
        }
        if (reply->body_error) {
            if (reply->body.size() >= limits.max_bytes) {
                return fail(fmt::format("could not read the archive: larger than {} bytes",
                                        limits.max_bytes));
            }
            return fail("could not read the archive: " + *reply->body_error);
        }
        return std::move(reply->body);
    }
}

Result<void> extract_plugin_archive(std::string_view bytes, const fs::path& destination) {
    auto z = TRY(open_zip(bytes));
    auto entries = TRY(plan_entries(z, bytes));
    if (auto done = unpack(z, entries, destination); !done) {
        std::error_code ec;
        fs::remove_all(destination, ec);
        return fail(std::move(done.error()));
    }
    return {};
}

Result<PluginManifest> parse_plugin_manifest(std::string_view text) {
    auto read = read_manifest(text);
    if (!read) return fail("plugin.json is not valid: " + read.error().text());
    PluginManifest m = std::move(*read);
    m.id = mcp::plugin_slug(m.id);
    if (m.id.empty()) {
        return fail("plugin.json needs an `id` containing at least one letter or number.");
    }
    if (trim_unicode(m.name).empty()) m.name = m.id;
    for (const auto& c : m.connectors) {
        const auto* stdio = std::get_if<mcp::StdioTransport>(&c.transport);
        if (stdio == nullptr) continue;
        if (auto ok = mcp::validate_env_key(stdio->env_keys); !ok) {
            return fail(fmt::format("connector \"{}\": {}", c.name, ok.error().text()));
        }
    }
    return m;
}

Result<PluginPreview> inspect_plugin_archive(std::string_view bytes) {
    auto z = TRY(open_zip(bytes));
    const auto entries = TRY(plan_entries(z, bytes));
    // Every entry is read as an extraction reads it, so the preview fails where the install
    // would; only what the preview shows is kept.
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (const auto& e : entries) {
        std::string content = TRY(read_entry(z, e));
        const bool wanted = e.path == "plugin.json" || e.path.starts_with("skills/");
        texts.push_back(wanted ? std::move(content) : std::string());
    }
    const Contents contents = keep_contents(entries, std::move(texts));
    if (!contents.manifest) {
        return fail("This archive has no plugin.json at its root, so it is not a plugin.");
    }
    if (contents.manifest->size() > kMaxManifestBytes) {
        return fail(fmt::format("read manifest: larger than {} bytes", kMaxManifestBytes));
    }
    PluginPreview out;
    out.manifest = TRY(parse_plugin_manifest(*contents.manifest));
    out.skills = list_skills(contents);
    out.sha256 = sha256_hex(bytes);
    return out;
}

}  // namespace vellumora::plugins
