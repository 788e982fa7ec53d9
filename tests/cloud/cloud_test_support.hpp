#pragma once
// Shared pieces of the cloud tests: clocks a test moves by hand, and a fixture that points the
// program at a fresh fake proxy with empty caches.

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/addresses.hpp"
#include "cloud/cloud_clock.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/usage.hpp"
#include "fakes/cloud_proxy.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

// The real clocks plus an offset that advance() adds to; installed for its lifetime.
class ManualCloudClock {
  public:
    ManualCloudClock() {
        cloud::set_cloud_clocks(
            {[this] { return std::chrono::steady_clock::now() + offset(); },
             [this] {
                 return std::chrono::system_clock::now() +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(offset());
             }});
    }
    ~ManualCloudClock() { cloud::set_cloud_clocks({}); }
    ManualCloudClock(const ManualCloudClock&) = delete;
    ManualCloudClock& operator=(const ManualCloudClock&) = delete;

    void advance(std::chrono::nanoseconds d) { offset_ns += d.count(); }

  private:
    std::chrono::nanoseconds offset() const { return std::chrono::nanoseconds(offset_ns.load()); }
    std::atomic<std::int64_t> offset_ns{0};
};

class CloudTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        cloud::reset_prosody_endpoint_cache();
        cloud::clear_service_token_cache();
        cloud::reset_usage_state();
        cloud::set_azure_token_cache_clearer({});
    }

    FakeCloudProxy proxy;
    std::vector<std::unique_ptr<ScopedEnv>> env = proxy.env();
    ManualCloudClock clock;
};

}  // namespace vellumora::testing
