#include "agent/crawl_links.hpp"

#include <cstring>
#include <unordered_set>

#include <curl/curl.h>

#include "core/text.hpp"

namespace vellumora::agent {
namespace {

struct UrlHandle {
    CURLU* h = curl_url();
    UrlHandle() = default;
    explicit UrlHandle(const UrlHandle& other) : h(curl_url_dup(other.h)) {}
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() {
        if (h != nullptr) curl_url_cleanup(h);
    }
};

std::optional<std::string> part(CURLU* h, CURLUPart which) {
    char* out = nullptr;
    if (curl_url_get(h, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

// The parsed address of the handle, fragment dropped and domain lower-cased; http(s) only.
std::optional<CrawlUrl> finish(CURLU* h) {
    const auto scheme = part(h, CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    curl_url_set(h, CURLUPART_FRAGMENT, nullptr, 0);
    auto host = part(h, CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    *host = ascii_lower(*host);
    curl_url_set(h, CURLUPART_HOST, host->c_str(), 0);
    auto text = part(h, CURLUPART_URL);
    if (!text) return std::nullopt;
    return CrawlUrl{std::move(*text), std::move(*host), part(h, CURLUPART_PATH).value_or("/")};
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!is_ascii_space(static_cast<char>(c))) break;
            ++i;
            continue;
        }
        std::size_t len = 0;
        const char32_t cp = code_point_at(s, i, len);
        if (len == 0 || !is_unicode_space(cp)) break;
        i += len;
    }
    return i;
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
bool resolve_on(CURLU* h, const std::string& reference) {
    if (reference.empty() || reference.front() == '#') return true;
    if (reference.front() == '?') {
        const std::string query = reference.substr(1, reference.find('#') - 1);
        return curl_url_set(h, CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) ==
               CURLUE_OK;
    }
    return curl_url_set(h, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK;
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
    UrlHandle u;
    if (u.h == nullptr) return std::nullopt;
    const std::string s(text);
    if (curl_url_set(u.h, CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return finish(u.h);
}

std::optional<CrawlUrl> resolve_link(const CrawlUrl& base, std::string_view reference) {
    UrlHandle u;
    if (u.h == nullptr) return std::nullopt;
    if (curl_url_set(u.h, CURLUPART_URL, base.text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (!resolve_on(u.h, std::string(reference))) return std::nullopt;
    return finish(u.h);
}

std::vector<CrawlUrl> extract_links(std::string_view page, const CrawlUrl& base) {
    const std::string lower_copy = ascii_lower(page);
    const std::string_view lower = lower_copy;
    std::vector<CrawlUrl> links;
    std::unordered_set<std::string> seen;
    // One handle holds the page; each link is resolved on a copy of it.
    UrlHandle page_handle;
    if (page_handle.h == nullptr ||
        curl_url_set(page_handle.h, CURLUPART_URL, base.text.c_str(), 0) != CURLUE_OK)
        return links;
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
        const std::string ref = decode_amp(trim_unicode_view(*value));
        UrlHandle u(page_handle);
        if (u.h == nullptr) continue;
        if (!resolve_on(u.h, ref)) continue;
        auto link = finish(u.h);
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
