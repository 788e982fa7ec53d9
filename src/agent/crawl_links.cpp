#include "agent/crawl_links.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/curl_url.hpp"
#include "core/text.hpp"

namespace vellumora::agent {
namespace {

// The parsed address of the handle, fragment dropped and domain lower-cased; http(s) only.
std::optional<CrawlUrl> finish(CurlUrl& h) {
    h.set(CURLUPART_FRAGMENT, nullptr);
    auto text = h.get(CURLUPART_URL);
    // The scheme comes out lower-cased.
    if (!text || !(text->starts_with("http://") || text->starts_with("https://")))
        return std::nullopt;
    auto host = h.get(CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    if (std::any_of(host->begin(), host->end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        *host = ascii_lower(*host);
        h.set(CURLUPART_HOST, *host);
        text = h.get(CURLUPART_URL);
        if (!text) return std::nullopt;
    }
    return CrawlUrl{std::move(*text), std::move(*host), h.get(CURLUPART_PATH).value_or("/")};
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Past the white space at `i`.
std::size_t skip_space(std::string_view s, std::size_t i) {
    return s.size() - trim_unicode_start(s.substr(i)).size();
}

bool space_at(std::string_view s, std::size_t i) { return skip_space(s, i) != i; }

// The href value of one tag (from "<a" to before its ">"), or none.
std::optional<std::string_view> href_value(std::string_view tag, std::string_view lower) {
    for (std::size_t at = lower.find("href"); at != std::string_view::npos;
         at = lower.find("href", at + 4)) {
        if (at > 0 && name_char(lower[at - 1])) continue;
        std::size_t i = skip_space(tag, at + 4);
        if (i >= tag.size() || tag[i] != '=') continue;
        i = skip_space(tag, i + 1);
        if (i >= tag.size()) return std::string_view();
        if (tag[i] == '"' || tag[i] == '\'') {
            const std::size_t end = tag.find(tag[i], i + 1);
            return tag.substr(i + 1,
                              end == std::string_view::npos ? std::string_view::npos : end - i - 1);
        }
        std::size_t end = i;
        while (end < tag.size() && !space_at(tag, end)) ++end;
        return tag.substr(i, end - i);
    }
    return std::nullopt;
}

// `reference` resolved on `h`, which holds the base. A reference of a fragment or a query alone
// keeps the base's path, as the URL standard has it (libcurl would drop its last segment).
bool resolve_on(CurlUrl& h, const std::string& reference) {
    if (reference.empty() || reference.front() == '#') return true;
    if (reference.front() == '?') {
        const std::string query = reference.substr(1, reference.find('#') - 1);
        return h.set(CURLUPART_QUERY, query.empty() ? nullptr : query.c_str()) == CURLUE_OK;
    }
    return h.set(CURLUPART_URL, reference) == CURLUE_OK;
}

// RFC 3986's removal of "." and ".." segments from an absolute path.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const std::size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const std::size_t next = in.find('/', 1);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

// Characters a reference may hold for the quick resolution below; anything else (a scheme, an
// authority, white space, non-ASCII) goes to the URL parser.
bool plain_reference_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=@%/?").find(c) != std::string_view::npos;
}

// A path reference ("/a/b", "../c?d") resolved on `base` without the URL parser, which costs
// far more than the text work: none when the reference is not such a plain one.
std::optional<CrawlUrl> resolve_plain(const CrawlUrl& base, std::string_view origin,
                                      std::string_view ref) {
    ref = ref.substr(0, ref.find('#'));
    if (ref.empty() || ref.front() == '?' || ref.starts_with("//")) return std::nullopt;
    if (!std::all_of(ref.begin(), ref.end(), plain_reference_char)) return std::nullopt;
    const std::size_t q = ref.find('?');
    const std::string_view path = ref.substr(0, q);
    std::string merged;
    if (path.starts_with('/')) {
        merged = path;
    } else {
        merged = base.path.substr(0, base.path.rfind('/') + 1);
        merged += path;
    }
    CrawlUrl out;
    out.path = remove_dot_segments(merged);
    if (out.path.empty()) out.path = "/";
    out.host = base.host;
    out.text.reserve(origin.size() + out.path.size() + ref.size() - path.size());
    out.text.append(origin).append(out.path);
    // An empty query is dropped, as the parser drops it.
    if (q != std::string_view::npos && q + 1 < ref.size()) out.text.append(ref.substr(q));
    return out;
}

std::string decode_amp(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '&' && value.substr(i, 5) == "&amp;") {
            out += '&';
            i += 4;
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace

std::optional<CrawlUrl> parse_crawl_url(std::string_view text) {
    CurlUrl u;
    if (!u.valid()) return std::nullopt;
    const std::string s(text);
    if (u.set(CURLUPART_URL, s) != CURLUE_OK) return std::nullopt;
    return finish(u);
}

std::optional<CrawlUrl> resolve_link(const CrawlUrl& base, std::string_view reference) {
    CurlUrl u;
    if (!u.valid()) return std::nullopt;
    if (u.set(CURLUPART_URL, base.text) != CURLUE_OK) return std::nullopt;
    if (!resolve_on(u, std::string(reference))) return std::nullopt;
    return finish(u);
}

std::vector<CrawlUrl> extract_links(std::string_view page, const CrawlUrl& base) {
    const std::string lower_copy = ascii_lower(page);
    const std::string_view lower = lower_copy;
    std::vector<CrawlUrl> links;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> refs_seen;
    // One handle holds the page; each link is resolved on a copy of it.
    CurlUrl page_handle;
    if (!page_handle.valid() || page_handle.set(CURLUPART_URL, base.text) != CURLUE_OK)
        return links;
    // The scheme and authority of the page, which a path reference keeps.
    const std::size_t authority = base.text.find("://");
    const std::string_view origin =
        authority == std::string::npos
            ? std::string_view()
            : std::string_view(base.text).substr(0, base.text.find('/', authority + 3));
    std::size_t pos = 0;
    for (;;) {
        const std::size_t a = lower.find("<a", pos);
        if (a == std::string_view::npos) break;
        pos = a + 2;
        if (pos >= page.size()) break;
        const char next = page[pos];
        if (next != '\t' && next != '\n' && next != '\f' && next != '\r' && next != ' ') continue;
        const std::size_t gt = lower.find('>', pos);
        if (gt == std::string_view::npos) break;
        const auto value = href_value(page.substr(a, gt - a), lower.substr(a, gt - a));
        pos = gt + 1;
        if (!value) continue;
        std::string ref = decode_amp(trim_unicode_view(*value));
        // The same reference resolves to the same address, which is in the list or was refused.
        if (!refs_seen.insert(ref).second) continue;
        auto link = origin.empty() ? std::nullopt : resolve_plain(base, origin, ref);
        if (!link) {
            CurlUrl u(page_handle);
            if (!u.valid() || !resolve_on(u, ref)) continue;
            link = finish(u);
        }
        if (!link || !seen.insert(link->text).second) continue;
        links.push_back(std::move(*link));
    }
    return links;
}

bool crawl_link_allowed(const CrawlUrl& link, const CrawlUrl& start, const CrawlOptions& options) {
    if (options.same_host_only && link.host != start.host) return false;
    if (!options.url_pattern) return true;
    return wildcard_match(*options.url_pattern, link.text) ||
           wildcard_match(*options.url_pattern, link.path);
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
    const std::size_t first_star = pattern.find('*');
    if (first_star == std::string_view::npos) return text.find(pattern) != std::string_view::npos;
    const std::string_view p0 = pattern.substr(0, first_star);
    if (!text.starts_with(p0)) return false;
    std::size_t place = p0.size();
    std::string_view rest = pattern.substr(first_star + 1);
    for (std::size_t star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
        const std::string_view piece = rest.substr(0, star);
        if (!piece.empty()) {
            const std::size_t found = text.find(piece, place);
            if (found == std::string_view::npos) return false;
            place = found + piece.size();
        }
        rest = rest.substr(star + 1);
    }
    return rest.empty() || (text.size() - place >= rest.size() && text.ends_with(rest));
}

}  // namespace vellumora::agent
