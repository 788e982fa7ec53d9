/*
 * Runs check_public_url with a resolver that answers for test hosts itself, then replaces the
 * addresses vetted for those hosts.
 */
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

struct TestHostsPublic final : HostResolver {
    Result<std::vector<IpAddress>> resolve(const std::string& host, int port) const override {
        if (!host.ends_with(".test")) return SystemResolver().resolve(host, port);
        return std::vector<IpAddress>{*parse_ip_literal("198.18.0.1")};
    }
};

}  // namespace

Result<VettedUrl> TestGuard::check(std::string_view url) const {
    auto vetted = TRY(check_public_url(url, TestHostsPublic()));
    // Swapped only after the check, which would refuse a loopback address.
    if (vetted.host.ends_with(".test")) vetted.addresses = {*parse_ip_literal("127.0.0.1")};
    return vetted;
}

}  // namespace vellumora::testing
