/*
 * Turns a request path into a ready response from the compressed table. serve_asset decodes the
 * path, tries four normalised keys in turn, and the first whose body decompresses decides content
 * type and policy. For an HTML page the table's script and style sources are merged into the
 * configured policy, so the page's own scripts may run. Nothing is cached: every lookup
 * decompresses again, and the functions share no mutable state.
 */
#include "host/gtk/assets.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "core/logging.hpp"

namespace vellumora::gtk {

namespace {

constexpr std::size_t kStep = 4096;

// Returns a body only when exactly one whole Brotli stream was read. Truncated data, damaged data
// and bytes left over after the stream's end all give nullopt, as does empty input.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const unsigned char> stored) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stored.size());
    std::array<std::uint8_t, kStep> chunk{};
    const std::uint8_t* next_in = stored.data();
    std::size_t total_in = stored.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    // Each round offers at most 4096 bytes of input and an empty output chunk. When the result is
    // "needs more output", the loop simply comes round again with the chunk free, so the output
    // size need not be known beforehand.
    while (true) {
        // Feed at most one step of input at a time.
        std::size_t step_in = std::min(kStep, total_in);
        std::size_t avail_in = step_in;
        std::size_t avail_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        // The decoder advances next_in itself but may leave part of a step unread, so only the
        // consumed bytes are subtracted. With 10000 bytes left and 96 of the 4096 offered unread,
        // total_in drops by 4000 to 6000, and the next round offers those 96 again.
        total_in -= step_in - avail_in;
        out.insert(out.end(), chunk.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && total_in == 0) break;  // truncated
    }
    bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && total_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!ok) return std::nullopt;
    return out;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Splits at any one of the separator characters and drops empty parts: "a//b" at "/" gives "a" and
// "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Content goes before name: the PNG signature or an HTML opening wins over the extension, so a
// page stored without ".html" is still sent as text/html. Extensions are compared exactly, so
// "A.CSS" ends as application/octet-stream.
std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (body.size() >= png.size() && std::equal(png.begin(), png.end(), body.begin()))
        return "image/png";
    // Only the first 64 bytes are searched for an HTML opening, leading blanks included; if they
    // are all blanks, the extension decides.
    std::string_view head(reinterpret_cast<const char*>(body.data()),
                          std::min<std::size_t>(body.size(), 64));
    while (!head.empty() && (head.front() == ' ' || head.front() == '\n' || head.front() == '\r' ||
                             head.front() == '\t')) {
        head.remove_prefix(1);
    }
    auto starts_ci = [&](std::string_view prefix) { return ascii_istarts_with(head, prefix); };
    if (starts_ci("<!doctype html") || starts_ci("<html")) return "text/html";
    struct Ext {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Ext, 13> types{{
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".html", "text/html"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    for (const auto& t : types) {
        if (ends_with(key, t.ext)) return std::string(t.type);
    }
    return "application/octet-stream";
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> e, std::span<const CspSource> s,
                       std::span<const PageHashes> p)
    : entries(e), scripts(s), pages(p) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    // The binary search relies on the table's byte order; in an unsorted table it could miss
    // entries that are there.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const AssetEntry& a, std::string_view k) { return a.path < k; });
    if (it == entries.end() || it->path != key) return std::nullopt;
    return decompress(it->body);
}

// The returned sources still point at the table's text, so they must not outlive the data the
// table was built on.
std::vector<CspSource> AssetTable::hashes(std::string_view page_key) const {
    std::vector<CspSource> out(scripts.begin(), scripts.end());
    for (const auto& page : pages) {
        if (page.page == page_key) out.insert(out.end(), page.sources.begin(), page.sources.end());
    }
    return out;
}

std::string asset_key(std::string_view path) {
    std::string key;
    // Since empty parts vanish, "a\\b//c/" and "/a/b/c" both become "/a/b/c", while "" and "///"
    // become "/". "." and ".." are kept as ordinary parts.
    for (auto part : split(path, "/\\")) {
        key += '/';
        key += part;
    }
    return key.empty() ? "/" : key;
}

// Parses the policy into directives, extends them and writes them back joined by "; ". For example
// "img-src *" with one style source 'sha256-B' becomes "img-src *; style-src 'self' 'sha256-B'".
// Directives keep their order, and created ones go last.
std::string page_policy(std::string_view policy, std::span<const CspSource> sources) {
    struct Directive {
        std::string name;
        std::vector<std::string> sources;
    };
    std::vector<Directive> directives;
    for (auto text : split(policy, ";")) {
        auto words = split(text, " \t\n\r");
        if (words.empty()) continue;
        Directive d{std::string(words.front()), {}};
        for (std::size_t i = 1; i < words.size(); ++i) d.sources.emplace_back(words[i]);
        directives.push_back(std::move(d));
    }
    auto add = [&](std::string_view directive, CspKind kind) {
        std::vector<std::string_view> received;
        for (const auto& s : sources) {
            if (s.kind == kind) received.push_back(s.text);
        }
        // With no source of this kind the directive is left alone. Creating one with just 'self'
        // would override what default-src grants for that kind.
        if (received.empty()) return;
        auto it = std::find_if(directives.begin(), directives.end(),
                               [&](const Directive& d) { return d.name == directive; });
        if (it == directives.end()) {
            directives.push_back({std::string(directive), {}});
            // push_back may have moved the vector's storage, so the iterator is taken afresh.
            it = directives.end() - 1;
        }
        if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
            it->sources.emplace_back("'self'");
        }
        it->sources.insert(it->sources.end(), received.begin(), received.end());
    };
    add("script-src", CspKind::Script);
    add("style-src", CspKind::Style);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

// Bytes are gathered first and checked as UTF-8 only at the end, because one character may span
// several escapes: "%C3%A9" is a single "é". An incomplete or non-hex escape stays as written
// ("100%", "%zz"), and decoding happens once, so "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_digit_value(text[i + 1]);
            int lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return to_valid_utf8(bytes);
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                          std::optional<std::string_view> policy) {
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" remains part of
    // the file name.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    // The root "/" lost its only slash above and arrives here empty.
    if (decoded.empty()) {
        decoded = "index.html";
    } else if (decoded.front() == '/') {
        decoded.erase(0, 1);
    }

    // For "/library?x=1" the keys are "/library", "/library.html", "/library/index.html" and
    // "/index.html". The last lets a path known only to the page's own router still load the page.
    const std::array<std::string, 4> candidates{asset_key(decoded), asset_key(decoded + ".html"),
                                                asset_key(decoded + "/index.html"),
                                                asset_key("index.html")};
    AssetResponse response;
    for (const auto& key : candidates) {
        auto body = table.get(key);
        // A stored body that fails to decode looks the same as a missing one, so the search moves
        // on to the next key.
        if (!body) {
            logging::debug("assets", "asset {} not found", key);
            continue;
        }
        response.served_key = key;
        response.content_type = content_type_for(key, *body);
        if (ends_with(key, ".html")) {
            std::string text = to_valid_utf8(
                std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
            response.body.assign(text.begin(), text.end());
            // The hashes are looked up by the key actually served, not the one requested, so a
            // fallback to "/index.html" gets that page's own hashes.
            if (policy) response.content_security_policy = page_policy(*policy, table.hashes(key));
        } else {
            response.body = std::move(*body);
        }
        return response;
    }
    logging::error("assets", "asset {} not found; fallback index.html not found",
                   std::string(request_path));
    // Reached only when the fallback page itself cannot be read, hence a server error rather than
    // a 404. The body and served_key stay empty.
    response.status = 500;
    response.content_type = "text/plain";
    return response;
}

}  // namespace vellumora::gtk
