/*
 * Decides whether a URL leads to a public address and fetches URLs under that decision.
 * check_public_url takes the URL apart with libcurl, judges a literal address directly or else
 * resolves the host, and refuses it if any address is blocked. The accepted addresses travel in
 * VettedUrl, and pins() passes them to the request so that the connection need not rest on a
 * second lookup. guarded_get follows redirects itself, putting each new URL to the guard before
 * fetching it.
 */
#include "core/public_url.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/curl_handle.hpp"
#include "core/curl_url.hpp"
#include "core/text.hpp"

namespace vellumora {
namespace {

bool blocked_v4(const std::uint8_t* o) {
    const auto a = o[0];
    const auto b = o[1];
    const auto c = o[2];
    if (a == 0 || a == 10 || a == 127) return true;
    if (a == 100 && b >= 64 && b <= 127) return true;
    if (a == 169 && b == 254) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 192 && b == 168) return true;
    if ((a == 192 && b == 0 && c == 2) || (a == 198 && b == 51 && c == 100) ||
        (a == 203 && b == 0 && c == 113))
        return true;
    return a == 255 && b == 255 && c == 255 && o[3] == 255;
}

}  // namespace

std::string IpAddress::text() const {
    // Sized for the longest IPv6 text, which also fits IPv4, and zeroed so that a failed
    // conversion gives "".
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, octets.data(), buf, sizeof buf);
    return buf;
}

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
    // inet_pton needs a terminated string, which a view does not promise. It takes only the full
    // four-part IPv4 form, so "127.1" is no literal here.
    const std::string s(text);
    IpAddress a;
    if (inet_pton(AF_INET, s.c_str(), a.octets.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, s.c_str(), a.octets.data()) == 1) return a;
    return std::nullopt;
}

bool is_blocked_ip(const IpAddress& address) {
    const auto& o = address.octets;
    if (!address.v6) return blocked_v4(o.data());
    const bool first_ten_zero =
        std::all_of(o.begin(), o.begin() + 10, [](auto x) { return x == 0; });
    if (std::all_of(o.begin(), o.end(), [](auto x) { return x == 0; })) return true;
    if (std::all_of(o.begin(), o.begin() + 15, [](auto x) { return x == 0; }) && o[15] == 1)
        return true;
    // The mask ignores the lowest bit, so both 0xFC and 0xFD as first octet match (fc00::/7,
    // unique local addresses).
    if ((o[0] & 0xFE) == 0xFC) return true;
    // Only the top two bits of the second octet count: fe80:: to febf:: are link-local, and fec0::
    // does not match.
    if (o[0] == 0xFE && (o[1] & 0xC0) == 0x80) return true;
    if (first_ten_zero && o[10] == 0xFF && o[11] == 0xFF) return blocked_v4(o.data() + 12);
    // The forms that carry an IPv4 address to a host that unwraps it (an IPv4-compatible
    // address, a NAT64 gateway, a 6to4 relay) reach that IPv4 address: judge it.
    if (first_ten_zero && o[10] == 0 && o[11] == 0) return blocked_v4(o.data() + 12);
    const bool nat64 = o[0] == 0x00 && o[1] == 0x64 && o[2] == 0xFF && o[3] == 0x9B &&
                       std::all_of(o.begin() + 4, o.begin() + 12, [](auto x) { return x == 0; });
    if (nat64) return blocked_v4(o.data() + 12);
    // 6to4 keeps the IPv4 address right after the 2002 prefix, in octets 2 to 5, so 2002:7f00:1::
    // is judged as 127.0.0.1.
    if (o[0] == 0x20 && o[1] == 0x02) return blocked_v4(o.data() + 2);
    return false;
}

Result<std::vector<IpAddress>> SystemResolver::resolve(const std::string& host, int port) const {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) return fail(gai_strerror(rc));
    // Frees the whole list on return; the loop below only borrows its nodes.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    std::vector<IpAddress> out;
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        IpAddress a;
        if (ai->ai_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            std::memcpy(a.octets.data(), &sin->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
            a.v6 = true;
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            std::memcpy(a.octets.data(), &sin6->sin6_addr, 16);
        } else {
            continue;
        }
        out.push_back(a);
    }
    return out;
}

std::vector<std::string> VettedUrl::pins() const {
    if (addresses.empty()) return {};
    std::string entry = fmt::format("{}:{}:", host, port);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) entry += ',';
        entry += addresses[i].v6 ? "[" + addresses[i].text() + "]" : addresses[i].text();
    }
    return {entry};
}

Result<VettedUrl> check_public_url(std::string_view url_text, const HostResolver& resolver) {
    CurlUrl u;
    if (!u.valid()) return fail("invalid URL: out of memory");
    const std::string text(url_text);
    // The flag lets libcurl parse schemes it does not support, so they reach the scheme test below
    // and get its message.
    if (const auto rc = u.set(CURLUPART_URL, text, CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
        return fail(fmt::format("invalid URL: {}", curl::url_strerror(rc)));
    }
    VettedUrl out;
    out.scheme = ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
    if (out.scheme != "http" && out.scheme != "https") {
        return fail(fmt::format("blocked URL scheme: {}", out.scheme));
    }
    auto host = u.get(CURLUPART_HOST);
    if (!host || host->empty()) return fail("URL has no host");
    out.host = ascii_lower(*host);
    // Written back so that the URL read out below names the host exactly as pins() does.
    u.set(CURLUPART_HOST, out.host);
    // The scheme's default fills in a missing port, 443 for https, because a pin needs a number.
    // The URL text below leaves a default port out.
    out.port = std::stoi(u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0"));
    out.url = u.get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or(text);

    // An IPv6 literal keeps its brackets in the host; the address is what lies between them
    // (a zone, "%25eth0", only ever belongs to a link-local address, which is refused).
    std::string_view address_text = out.host;
    if (address_text.size() >= 2 && address_text.front() == '[' && address_text.back() == ']') {
        address_text = address_text.substr(1, address_text.size() - 2);
        address_text = address_text.substr(0, address_text.find('%'));
        if (!parse_ip_literal(address_text)) return fail("invalid URL: bad IPv6 address");
    }
    if (auto literal = parse_ip_literal(address_text)) {
        if (is_blocked_ip(*literal)) return fail("blocked host: private/loopback address");
        // Leaves addresses empty, so pins() gives nothing: the URL already names the address that
        // was judged.
        return out;
    }
    auto addresses = resolver.resolve(out.host, out.port);
    if (!addresses) return fail("DNS resolution failed: " + addresses.error().text());
    if (addresses->empty()) return fail("host did not resolve");
    // One blocked address refuses the host even when the others are public, since a connection
    // might use any of them.
    for (const auto& a : *addresses) {
        if (is_blocked_ip(a)) return fail("blocked host: resolves to a private/loopback address");
    }
    out.addresses = std::move(*addresses);
    return out;
}

Result<VettedUrl> check_public_url(std::string_view url_text) {
    return check_public_url(url_text, SystemResolver());
}

Result<GuardedReply> guarded_get(const VettedUrl& start, HttpRequest request,
                                 const UrlGuard& guard) {
    using Clock = std::chrono::steady_clock;
    // Copied before the loop because request.timeouts.total is overwritten on each round. The
    // limit covers the whole chain: with 10000 ms, a first reply after 7000 leaves 3000 for the
    // next request. Zero or less skips this accounting.
    const auto total = request.timeouts.total;
    const auto started = Clock::now();
    request.method = "GET";
    request.body.reset();
    // A proxy would look the host up itself, and the addresses judged here would not bind it.
    request.no_proxy = true;
    VettedUrl target = start;
    for (int redirects = 0;; ++redirects) {
        if (total.count() > 0) {
            const auto left = total - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          Clock::now() - started);
            if (left.count() <= 0) {
                return fail(fmt::format("Operation timed out after {} milliseconds",
                                        static_cast<long long>(total.count())));
            }
            request.timeouts.total = left;
        }
        request.url = target.url;
        // Replaced on every round, so the pins always belong to the URL being fetched.
        request.resolve = target.pins();
        auto reply = TRY(http_send(request));
        if (reply.status >= 300 && reply.status <= 399 && reply.redirect_url) {
            // Counts redirects already followed, so at most kMaxGuardedRedirects + 1 requests are
            // sent. The limit comes before the guard: one redirect too many is an error, even if
            // the guard would have refused it.
            if (redirects >= kMaxGuardedRedirects) return fail("too many redirects");
            if (auto next = guard.check(*reply.redirect_url)) {
                target = std::move(*next);
                continue;
            }
            // A refused target is not followed: the redirect itself is the answer.
        }
        // The URL returned is the one that gave this reply, not the place a refused redirect
        // points to.
        return GuardedReply{std::move(reply), std::move(target.url)};
    }
}

}  // namespace vellumora
