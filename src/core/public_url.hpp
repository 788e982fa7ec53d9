#pragma once
// The guard of requests to addresses that come from outside (a page's text, a model's tool
// call): only http and https, and only hosts that neither are nor resolve to a private,
// loopback, link-local or otherwise non-public address.
//
// The check hands back the addresses it vetted, and callers connect to exactly those (the
// client's resolve pins), so a second lookup by the client can never reach another address.
// Nothing is cached: every check resolves afresh. The system resolver blocks the calling thread.
//
// Safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"

namespace vellumora {

struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> octets{};  // an IPv4 address uses the first four

    // "10.0.0.1", "2001:db8::1" (no brackets).
    [[nodiscard]] std::string text() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IPv4 address in dotted-decimal form or an IPv6 address without brackets; none otherwise.
[[nodiscard]] std::optional<IpAddress> parse_ip_literal(std::string_view text);

// True when the address must not be contacted: 0/8, 10/8, 100.64/10, 127/8, 169.254/16,
// 172.16/12, 192.168/16, the three documentation networks, 255.255.255.255; ::, ::1, fc00::/7,
// fe80::/10, and an IPv6 address that carries a blocked IPv4 address: IPv4-mapped
// (::ffff:0:0/96), IPv4-compatible (::/96), NAT64 (64:ff9b::/96) and 6to4 (2002::/16, the IPv4
// address in its second and third groups).
[[nodiscard]] bool is_blocked_ip(const IpAddress& address);

// Looks a host name up; an error is the resolver's description ("Name or service not known").
class HostResolver {
  public:
    virtual ~HostResolver() = default;
    [[nodiscard]] virtual Result<std::vector<IpAddress>> resolve(const std::string& host,
                                                                 int port) const = 0;
};

// The operating system's resolver (getaddrinfo).
class SystemResolver final : public HostResolver {
  public:
    [[nodiscard]] Result<std::vector<IpAddress>> resolve(const std::string& host,
                                                         int port) const override;
};

// An address that passed the guard.
struct VettedUrl {
    std::string url;     // the parsed form: scheme and host lower-cased, default port dropped
    std::string scheme;  // "http" or "https"
    std::string host;    // as in the URL (an IPv6 literal keeps its brackets)
    int port = 0;        // the explicit port, else 80 or 443
    // The addresses the host was vetted at; empty when the host is an address itself.
    std::vector<IpAddress> addresses;

    // The client's resolve pins for these addresses ("host:port:a,b"); none for a literal.
    [[nodiscard]] std::vector<std::string> pins() const;
};

// The check of one address. Refusals, in this order: "invalid URL: <parser's reason>",
// "blocked URL scheme: <scheme>", "URL has no host", "blocked host: private/loopback address"
// (an address literal, an IPv6 one in brackets included: it is never looked up), "DNS resolution
// failed: <resolver's reason>", "host did not resolve", "blocked host: resolves to a
// private/loopback address" (any one of the host's addresses).
[[nodiscard]] Result<VettedUrl> check_public_url(std::string_view url_text,
                                                 const HostResolver& resolver);
[[nodiscard]] Result<VettedUrl> check_public_url(std::string_view url_text);

// The guard as the callers that fetch outside addresses take it, so tests can put their own in.
class UrlGuard {
  public:
    virtual ~UrlGuard() = default;
    [[nodiscard]] virtual Result<VettedUrl> check(std::string_view url_text) const = 0;
};

// check_public_url with the system resolver.
class PublicUrlGuard final : public UrlGuard {
  public:
    [[nodiscard]] Result<VettedUrl> check(std::string_view url_text) const override {
        return check_public_url(url_text);
    }
};

// The reply of a guarded request and the address that gave it (after the redirects followed).
struct GuardedReply {
    HttpReply reply;
    std::string url;
};

inline constexpr int kMaxGuardedRedirects = 4;

// A GET of `start` (an address `guard` passed) that follows at most four redirects, each target
// checked by `guard` first and connected to at the addresses it vetted. A target the guard
// refuses is not followed: its 3xx reply is the answer. No proxy is used, so the vetted address
// is the one reached. The request's url, resolve pins, method and body are set here; its total
// time limit covers the whole chain. Errors: the client's description ("Couldn't connect to
// server", ...), "too many redirects" at a fifth redirect. Blocking, like its parts.
[[nodiscard]] Result<GuardedReply> guarded_get(const VettedUrl& start, HttpRequest request,
                                               const UrlGuard& guard);

}  // namespace vellumora
