#pragma once
// The guard of the tests that fetch from a fake on 127.0.0.1: hosts ending in ".test" pass as
// public (vetted at 198.18.0.1) and are pinned to the loopback address, where the fake listens;
// every other host goes through the real guard, which still refuses 127.0.0.1. A request that
// reached a ".test" host without its pin could not resolve it at all, so no test leaves the
// machine.

#include <string_view>

#include "core/public_url.hpp"

namespace vellumora::testing {

class TestGuard final : public UrlGuard {
  public:
    [[nodiscard]] Result<VettedUrl> check(std::string_view url) const override;
};

}  // namespace vellumora::testing
