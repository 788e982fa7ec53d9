#pragma once
// Plug-in archives before anything is installed: the download address, the download, the safe
// extraction into a folder, the manifest check and the inspection that the preview shows.
//
// Extraction judges every entry before it writes anything (and the inspection the same way): a name
// that is unsafe (core/archive_paths) or longer than kMaxEntryNameBytes, an entry that zip
// attributes mark as a link, a device or a pipe, a path needed both as a file and as a folder, more
// than kMaxArchiveEntries entries or more than kMaxUnpackedBytes declared in all refuse the
// archive. Files are then created new (never through a link, mode 0644) in the destination, an
// entry's read stopping at its declared size. No link is ever created. On failure the destination
// is removed.
//
// Blocking (network, file system); safe from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "plugins/records.hpp"

namespace vellumora::plugins {

inline constexpr std::size_t kMaxArchiveEntries = 2000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 33554432;
inline constexpr std::size_t kMaxEntryNameBytes = 4096;
inline constexpr std::size_t kMaxArchiveBytes = 64u << 20;
inline constexpr std::uintmax_t kMaxManifestBytes = 1u << 20;
inline constexpr int kMaxRedirects = 4;

struct DownloadLimits {
    // Connecting, and the whole download with its redirects.
    HttpTimeouts timeouts{std::chrono::seconds(30), std::chrono::seconds(300),
                          std::chrono::milliseconds(0)};
    std::size_t max_bytes = kMaxArchiveBytes;
};

// Trimmed, trailing "/" removed; "https://github.com/{owner}/{repo}[.git]" becomes that
// repository's "/archive/HEAD.zip"; anything else stays as it is.
[[nodiscard]] std::string normalize_plugin_url(std::string_view address);

// GET with "User-Agent: vellumora", following at most kMaxRedirects redirects to http or https
// addresses. Errors: "could not reach {url}: ...", "{url} returned {code} {reason}", "could not
// read the archive: ..." ("larger than 67108864 bytes" past the limit), {url} normalised.
[[nodiscard]] Result<std::string> download_plugin_archive(std::string_view address,
                                                          const DownloadLimits& limits = {});

// Unpacks the zip `bytes` into `destination` (made with its parents), one common top folder
// stripped. See the top for what is refused; the texts are the users' ("archive contains an
// unsafe path and was not installed: {name}", "archive has {n} entries, more than the 2000
// allowed", ...).
[[nodiscard]] Result<void> extract_plugin_archive(std::string_view bytes,
                                                  const std::filesystem::path& destination);

// The manifest's text read, its id made a slug, a blank name replaced by the id, the env keys
// of its stdio connectors checked.
[[nodiscard]] Result<PluginManifest> parse_plugin_manifest(std::string_view text);

// The preview of an archive, read in memory: every entry judged and read as the extraction
// does (so it fails where an install would), the manifest at the root read and checked, the
// skills listed, the bytes' SHA-256 taken. Nothing is written.
[[nodiscard]] Result<PluginPreview> inspect_plugin_archive(std::string_view bytes);

}  // namespace vellumora::plugins
