// The outbound guard: the table of refused addresses, the order of its refusals, the parsed
// form it hands on and the pins of the addresses it vetted.

#include "core/public_url.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vellumora {
namespace {

// Answers from a table; records the names asked for.
class TableResolver final : public HostResolver {
  public:
    // Keyed by the bare host, without a port. A host that is not in the table gets a failure
    // rather than an empty list, so a test has to enter an empty answer itself.
    std::map<std::string, Result<std::vector<IpAddress>>> answers;
    // Holds "host:port" texts in call order. It is mutable because resolve() is const and still
    // has to record the call.
    mutable std::vector<std::string> asked;
    [[nodiscard]] Result<std::vector<IpAddress>> resolve(const std::string& host, int port) const override {
        asked.push_back(host + ":" + std::to_string(port));
        auto it = answers.find(host);
        if (it == answers.end()) return fail("Name or service not known");
        return it->second;
    }
};

// Each parse result is dereferenced unchecked, so every text must be a valid address literal. The
// order given is kept, and the pins test depends on it.
std::vector<IpAddress> ips(std::initializer_list<const char*> texts) {
    std::vector<IpAddress> out;
    for (auto t : texts) out.push_back(*parse_ip_literal(t));
    return out;
}

TEST(PublicUrl, BlockedAddresses) {
    for (const char* blocked : {"0.0.0.0", "10.1.2.3", "100.100.0.1", "127.0.0.1", "127.255.0.9", "169.254.169.254",
                                "172.31.255.255", "192.168.1.1", "192.0.2.7", "198.51.100.1", "203.0.113.9",
                                "255.255.255.255", "::", "::1", "fc00::1", "fdff::1", "fe80::1", "febf::1",
                                "::ffff:192.168.1.1", "::ffff:127.0.0.1",
                                // IPv4 carried inside IPv6: compatible, NAT64 and 6to4 forms
                                "::127.0.0.1", "::192.168.1.1", "64:ff9b::a00:1", "64:ff9b::7f00:1",
                                "2002:c0a8:101::", "2002:a00:1:5::9"}) {
        EXPECT_TRUE(is_blocked_ip(*parse_ip_literal(blocked))) << blocked;
    }
    for (const char* allowed : {"100.128.0.1", "172.32.0.1", "192.0.3.1", "8.8.8.8", "224.0.0.1", "240.0.0.1",
                                "2001:db8::1", "fec0::1", "::ffff:8.8.8.8", "::8.8.8.8", "64:ff9b::808:808",
                                "64:ff9b:1::a00:1", "2002:808:808::1", "2003:c0a8:101::"}) {
        EXPECT_FALSE(is_blocked_ip(*parse_ip_literal(allowed))) << allowed;
    }
    // Brackets belong to the URL, not to the address, so the literal parser takes neither them nor
    // a name.
    EXPECT_FALSE(parse_ip_literal("[::1]"));
    EXPECT_FALSE(parse_ip_literal("example.com"));
}

TEST(PublicUrl, RefusalsInTheirOrder) {
    TableResolver r;
    // The public address comes first, so judging only the first answer would let this host
    // through.
    r.answers.emplace("mixed.example", ips({"93.184.216.34", "10.0.0.1"}));
    // A successful lookup with no addresses has its own refusal, apart from a lookup that failed.
    r.answers.emplace("empty.example", std::vector<IpAddress>{});
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {"just words", "invalid URL: "},
        {"file:///etc/passwd", "blocked URL scheme: file"},
        {"FTP://example.com/x", "blocked URL scheme: ftp"},
        {"http://127.0.0.1:9999/", "blocked host: private/loopback address"},
        {"http://0.0.0.0/", "blocked host: private/loopback address"},
        {"http://nowhere.example/", "DNS resolution failed: Name or service not known"},
        {"http://empty.example/", "host did not resolve"},
        {"http://mixed.example/", "blocked host: resolves to a private/loopback address"},
        {"http://[::1]/", "blocked host: private/loopback address"},
        {"http://[::ffff:127.0.0.1]:8080/", "blocked host: private/loopback address"},
        {"https://[fd00::7]/", "blocked host: private/loopback address"},
        {"http://[fe80::1%25eth0]/", "blocked host: private/loopback address"},
    };
    // Compared as prefixes, since the text after "invalid URL: " is not fixed here.
    for (const auto& c : cases) {
        auto v = check_public_url(c.url, r);
        ASSERT_FALSE(v) << c.url;
        EXPECT_TRUE(v.error().text().starts_with(c.error)) << c.url << ": " << v.error().text();
    }
    // Only three of the cases reach the resolver: a bad scheme or a literal address is refused
    // before any lookup. Port 80 is filled in from the http scheme.
    EXPECT_EQ(r.asked, (std::vector<std::string>{"nowhere.example:80", "empty.example:80",
                                                 "mixed.example:80"}));
}

TEST(PublicUrl, ANameIsJudgedByEveryAddressItResolvesTo) {
    // A fresh resolver for each address, because emplace keeps an existing entry and would go on
    // answering with the first one.
    for (const char* address : {"::ffff:192.168.1.1", "::127.0.0.1", "64:ff9b::a00:1", "2002:c0a8:101::"}) {
        TableResolver r;
        r.answers.emplace("tricky.example", ips({"93.184.216.34", address}));
        auto v = check_public_url("http://tricky.example/", r);
        ASSERT_FALSE(v) << address;
        EXPECT_EQ(v.error().text(), "blocked host: resolves to a private/loopback address") << address;
    }
    // The mapped form is not refused for its shape; the IPv4 address inside it decides.
    TableResolver r;
    r.answers.emplace("public.example", ips({"::ffff:8.8.8.8"}));
    EXPECT_TRUE(check_public_url("http://public.example/", r));
}

TEST(PublicUrl, VettedFormAndPins) {
    TableResolver r;
    r.answers.emplace("example.com", ips({"93.184.216.34", "2606:2800:220:1::"}));
    auto v = check_public_url("HTTPS://Example.COM:443/a?b=1#frag", r);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->scheme, "https");
    EXPECT_EQ(v->host, "example.com");
    EXPECT_EQ(v->port, 443);
    // The scheme and host are lowercased and the default port is dropped from the URL, while port
    // 443 stays in the field above and in the pin below.
    EXPECT_EQ(v->url.substr(0, 29), "https://example.com/a?b=1#fra");
    // One pin for the name and port, listing the vetted addresses in the resolver's order, with
    // IPv6 in brackets.
    EXPECT_EQ(v->pins(), (std::vector<std::string>{"example.com:443:93.184.216.34,[2606:2800:220:1::]"}));
    EXPECT_EQ(r.asked.back(), "example.com:443");

    auto literal = check_public_url("http://8.8.8.8:8080/", r);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->port, 8080);
    EXPECT_TRUE(literal->pins().empty());

    // A public IPv6 literal is an address, not a name: nothing is looked up or pinned.
    const auto asked = r.asked.size();
    auto v6 = check_public_url("https://[2606:4700:4700::1111]:8443/x", r);
    ASSERT_TRUE(v6) << v6.error().text();
    // The host keeps its brackets, unlike the text parse_ip_literal accepts.
    EXPECT_EQ(v6->host, "[2606:4700:4700::1111]");
    EXPECT_EQ(v6->port, 8443);
    EXPECT_TRUE(v6->pins().empty());
    EXPECT_EQ(r.asked.size(), asked);
}

}  // namespace
}  // namespace vellumora
