#pragma once
// The embedded front end: a constant table of Brotli-compressed files generated at build time,
// the policy sources of its script modules, and the rules by which the web view's requests to the
// application's origin are answered from it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::gtk {

enum class CspKind { Script, Style };

// One policy source, e.g. "'sha256-…'", and the directive it belongs to.
struct CspSource {
    CspKind kind = CspKind::Script;
    std::string_view text;
};

struct AssetEntry {
    std::string_view path;                // "/index.html", "/assets/…"
    std::span<const unsigned char> body;  // one complete Brotli stream
};

// The hashes of the scripts written inside one page.
struct PageHashes {
    std::string_view page;
    std::span<const CspSource> sources;
};

// Read-only, so every operation is safe from any thread.
class AssetTable {
  public:
    // `entries` must be sorted by path in byte order (the generator writes them so).
    AssetTable(std::span<const AssetEntry> entries, std::span<const CspSource> script_hashes,
               std::span<const PageHashes> pages);

    // The plain bytes of the entry whose path equals `key`; nullopt when none matches or the
    // stored body does not decode. Decodes anew on every call.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    // The entries in table order, bodies still compressed.
    [[nodiscard]] std::span<const AssetEntry> iterate() const { return entries; }
    // Every script module's source, then the page's own ones (none for a key that is no page).
    [[nodiscard]] std::vector<CspSource> hashes(std::string_view page_key) const;

  private:
    std::span<const AssetEntry> entries;
    std::span<const CspSource> scripts;
    std::span<const PageHashes> pages;
};

// The table built into the program from the front end's build output.
[[nodiscard]] const AssetTable& embedded_assets();

// A lookup key: one leading "/", "/" between parts ("\" counts as a separator), no "/" at the
// end; the bare root stays "/".
[[nodiscard]] std::string asset_key(std::string_view path);

// `policy` with the sources added to "script-src" / "style-src" (after "'self'", which is added
// when missing; a missing directive is created).
[[nodiscard]] std::string page_policy(std::string_view policy, std::span<const CspSource> sources);

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::optional<std::string> content_security_policy;
    std::vector<std::uint8_t> body;
    std::string served_key;  // empty when nothing was found
};

// Answers one request to the application's origin. `request_path` is the URL's path with its
// query and fragment (still percent-encoded); `policy` is the configured page policy, if any.
// A path that is not in the table falls back to "<path>.html", "<path>/index.html", then the page.
[[nodiscard]] AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                                        std::optional<std::string_view> policy);

// Percent-decodes `text`; byte sequences that are no valid UTF-8 become U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace vellumora::gtk
