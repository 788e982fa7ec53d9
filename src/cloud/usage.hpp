#pragma once
// Usage reports to the cloud proxy. Each successful use of a cloud service is recorded as one
// event; events wait in memory, merged per service when they leave, and go to "/v1/usage" in
// batches: when 20 are queued, or when the oldest is two minutes old as a new one arrives, and
// at exit. Reporting is best effort: a batch that cannot be sent is dropped without a word.
//
// The queue and the remembered token are the host's CloudState's. record_usage and flush_usage
// may be called from any thread; the queue's and the token's locks are held only for in-memory
// work.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_clock.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"

namespace vellumora {
class Runtime;
}

namespace vellumora::cloud {

class CloudState;

enum class UsageService : std::uint8_t { cartesia, azure, runpod };

// "cartesia", "azure", "runpod".
[[nodiscard]] std::string_view usage_service_name(UsageService service);

struct UsageEvent {
    UsageService service = UsageService::cartesia;
    double units = 0.0;  // characters (cartesia) or seconds of audio (azure, runpod)
    std::uint32_t count = 1;
    std::optional<double> units_aux;
    bool operator==(const UsageEvent&) const = default;
};

struct QueuedUsageEvent {
    UsageEvent event;
    SteadyTime queued_at;
};

inline constexpr std::size_t kUsageBatchSize = 20;
inline constexpr std::chrono::seconds kUsageMaxWait{120};
inline constexpr HttpTimeouts kUsageRequestTimeouts{std::chrono::seconds(10),
                                                    std::chrono::seconds(30)};
// All the time the exit flush may take, connection included.
inline constexpr std::chrono::milliseconds kUsageExitBudget{5000};

// Appends the event; when the queue now holds 20 events or its oldest is at least 120 whole
// seconds old, empties it and returns its events merged.
[[nodiscard]] std::optional<std::vector<UsageEvent>> queue_usage_event(
    std::vector<QueuedUsageEvent>& queue, const UsageEvent& event, SteadyTime now);

// One entry per service, in order of first appearance; units, counts (wrapping) and the present
// units_aux values added up.
[[nodiscard]] std::vector<UsageEvent> merge_usage_events(std::span<const UsageEvent> events);

// {"events":[{"count":2,"service":"azure","units":7.5},...]}: keys ascending, "units_aux" only
// when present, a value that is not finite as null.
[[nodiscard]] std::string usage_body(std::span<const UsageEvent> batch);

// POST "{proxy_base_url}/v1/usage". Errors: "no proxy url", "no jwt", the transport error,
// "usage proxy 401 Unauthorized" for a status outside 200-299.
[[nodiscard]] Result<void> send_usage_batch(std::span<const UsageEvent> batch,
                                            const std::optional<std::string>& access_token,
                                            HttpTimeouts timeouts = kUsageRequestTimeouts);

// Records one use. The access token, when given, is remembered for every later batch. A batch
// that falls due is sent by a task of its own on `runtime`'s blocking pool; nobody waits for
// it. Never fails and never waits for the network.
void record_usage(CloudState& cloud, Runtime& runtime, const UsageEvent& event,
                  std::optional<std::string_view> access_token);

// The exit path: sends whatever is queued, merged, in one request, and returns when it is done
// or `budget` has run out. Returns at once, sending nothing, when nothing is queued. Batches
// already in flight give up once `budget` has run out too, so the runtime's shutdown after it
// is not held up by them for long. Blocks the calling thread.
void flush_usage(CloudState& cloud, std::chrono::milliseconds budget = kUsageExitBudget);

}  // namespace vellumora::cloud
