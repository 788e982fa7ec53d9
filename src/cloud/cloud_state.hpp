#pragma once
// The cloud's live state, one per host: the clocks its caches read, the usage queue with the
// latest access token, the prosody endpoint cache, the voice's service token and the speech
// assessment's token. The cloud area registers it; the functions of usage.hpp, addresses.hpp,
// service_tokens.hpp and the pronunciation area's token client take it, so two hosts in one
// process keep their own caches and queues.
//
// Safe from any thread. Each part has its own lock, held only for in-memory work: never across
// a request, a clock call or another part's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/addresses.hpp"
#include "cloud/cloud_clock.hpp"
#include "cloud/usage.hpp"

namespace vellumora::cloud {

class CloudState {
  public:
    // Replaces both clocks; CloudClocks{} puts the system's clocks back. The functions are called
    // with no lock of the state held, from any thread.
    void set_clocks(CloudClocks clocks);
    [[nodiscard]] SteadyTime steady_now() const;
    [[nodiscard]] WallTime wall_now() const;

    // usage.hpp's queue and the access token every later batch is sent with.
    struct Usage {
        std::mutex token_lock;
        std::optional<std::string> latest_access_token;
        std::mutex queue_lock;
        std::vector<QueuedUsageEvent> queue;
        // Set by the exit flush: batches still in flight give up when the exit budget has run
        // out, so they cannot hold the runtime's shutdown (and so the exit) for their full time
        // limit. Nanoseconds on the steady clock; 0 while no exit runs. Shared with the batches.
        std::shared_ptr<std::atomic<std::int64_t>> exit_deadline_ns =
            std::make_shared<std::atomic<std::int64_t>>(0);
    } usage;

    // addresses.hpp's looked-up prosody endpoint.
    struct Endpoint {
        ProsodyEndpoint endpoint;
        SteadyTime fetched_at;
    };
    std::mutex endpoint_lock;
    std::optional<Endpoint> endpoint;

    // service_tokens.hpp's "cartesia" token.
    struct ServiceToken {
        std::string token;
        WallTime fetched_at;
    };
    std::mutex service_token_lock;
    std::optional<ServiceToken> service_token;

    // The pronunciation area's "azure" token with its region.
    struct SpeechToken {
        std::string token;
        std::string region;
        SteadyTime fetched_at;
    };
    std::mutex speech_token_lock;
    std::optional<SpeechToken> speech_token;

  private:
    mutable std::mutex clock_lock;
    // Shared so that a reader can call its copy while a test swaps the clocks.
    std::shared_ptr<const CloudClocks> clocks;
    [[nodiscard]] std::shared_ptr<const CloudClocks> current_clocks() const;
};

}  // namespace vellumora::cloud
