#pragma once
// Shared pieces of the cloud tests: clocks a test moves by hand, and a fixture that points the
// program at a fresh fake proxy with a fresh cloud state.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/addresses.hpp"
#include "cloud/cloud_clock.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/usage.hpp"
#include "fakes/cloud_proxy.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

// The real clocks plus an offset that advance() adds to; installed in `state` for its lifetime.
class ManualCloudClock {
  public:
    explicit ManualCloudClock(cloud::CloudState& state) : state(state) {
        state.set_clocks(
            {[this] { return std::chrono::steady_clock::now() + offset(); },
             [this] {
                 return std::chrono::system_clock::now() +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(offset());
             }});
    }
    ~ManualCloudClock() { state.set_clocks({}); }
    ManualCloudClock(const ManualCloudClock&) = delete;
    ManualCloudClock& operator=(const ManualCloudClock&) = delete;

    void advance(std::chrono::nanoseconds d) { offset_ns += d.count(); }

  private:
    std::chrono::nanoseconds offset() const { return std::chrono::nanoseconds(offset_ns.load()); }
    cloud::CloudState& state;
    std::atomic<std::int64_t> offset_ns{0};
};

// Empties the state's prosody endpoint cache, so the next lookup asks the proxy again.
inline void forget_prosody_endpoint(cloud::CloudState& state) {
    std::scoped_lock lock(state.endpoint_lock);
    state.endpoint.reset();
}

// A fresh CloudState per test, so every test starts with empty caches and queue.
class CloudTest : public ::testing::Test {
  protected:
    FakeCloudProxy proxy;
    std::vector<std::unique_ptr<ScopedEnv>> env = proxy.env();
    cloud::CloudState cloud;
    ManualCloudClock clock{cloud};
};

}  // namespace vellumora::testing
