/*
 * Gathers usage events in memory and posts them to the proxy as merged batches. record_usage
 * remembers the token, queues the event and, when queue_usage_event hands back a due batch, leaves
 * the sending to a blocking-pool task. flush_usage drains the rest on the calling thread, after
 * publishing a deadline that the pool tasks check through their abort callback. Token and queue
 * have separate locks, taken one after the other and not nested, and neither is held while a
 * request runs.
 */
#include "cloud/usage.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/runtime.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "core/json.hpp"

namespace vellumora::cloud {
namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Zero means no deadline has been set, so nothing gives up until flush_usage stores one. The
// stored value and this check both come from steady_ns and so share one clock; cloud.steady_now()
// serves to age the queue.
bool past_exit_deadline(const std::atomic<std::int64_t>& exit_deadline_ns) {
    const auto d = exit_deadline_ns.load();
    return d != 0 && steady_ns() > d;
}

Result<void> send_batch(std::span<const UsageEvent> batch,
                        const std::optional<std::string>& access_token, HttpTimeouts timeouts,
                        std::function<bool()> abort) {
    const auto base = proxy_base_url();
    // Address and token are checked first, so a missing one fails before a request is built.
    if (!base) return fail("no proxy url");
    if (!access_token) return fail("no jwt");
    HttpRequest req;
    req.method = "POST";
    req.url = *base + "/v1/usage";
    req.headers = {bearer_header(*access_token), "Content-Type: application/json"};
    req.body = usage_body(batch);
    req.timeouts = timeouts;
    req.abort = std::move(abort);
    auto reply = TRY(http_send(req));
    if (!reply.success()) {
        return fail(fmt::format("usage proxy {} {}", reply.status, status_reason(reply.status)));
    }
    return {};
}

// Returns a copy made under the lock, so the caller can keep using it while another thread records
// a newer token.
std::optional<std::string> latest_token(CloudState::Usage& usage) {
    std::scoped_lock lock(usage.token_lock);
    return usage.latest_access_token;
}

// JSON has no way to write NaN or infinity.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

std::string_view usage_service_name(UsageService service) {
    switch (service) {
        case UsageService::cartesia:
            return "cartesia";
        case UsageService::azure:
            return "azure";
        case UsageService::runpod:
            return "runpod";
    }
    return "cartesia";
}

std::optional<std::vector<UsageEvent>> queue_usage_event(std::vector<QueuedUsageEvent>& queue,
                                                         const UsageEvent& event, SteadyTime now) {
    // The event goes in before the tests, so front() exists and the newcomer belongs to the batch
    // it triggers: with 19 waiting, the 20th releases all 20. The caller must hold the lock that
    // guards the queue.
    queue.push_back({event, now});
    const auto oldest = queue.front().queued_at;
    // record_usage reads the clock before it takes the queue lock, so an event with a later stamp
    // may already be in front; the age is then zero rather than negative. The cast drops
    // fractions: 119.9 s counts as 119 and keeps waiting.
    const auto age = now > oldest ? std::chrono::duration_cast<std::chrono::seconds>(now - oldest)
                                  : std::chrono::seconds(0);
    if (queue.size() < kUsageBatchSize && age < kUsageMaxWait) return std::nullopt;
    std::vector<UsageEvent> events;
    events.reserve(queue.size());
    for (auto& q : queue) events.push_back(q.event);
    queue.clear();
    return merge_usage_events(events);
}

std::vector<UsageEvent> merge_usage_events(std::span<const UsageEvent> events) {
    std::vector<UsageEvent> merged;
    for (const auto& e : events) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const UsageEvent& m) { return m.service == e.service; });
        if (it == merged.end()) {
            // The first event of a service becomes its running total: azure 3.0 then azure 4.5
            // ends as units 7.5, count 2.
            merged.push_back(e);
            continue;
        }
        it->units += e.units;
        it->count += e.count;  // unsigned: wraps
        // An absent units_aux adds nothing, and the total stays absent unless some event of that
        // service carries one.
        if (e.units_aux) it->units_aux = it->units_aux.value_or(0.0) + *e.units_aux;
    }
    return merged;
}

std::string usage_body(std::span<const UsageEvent> batch) {
    Json events = Json::array();
    for (const auto& e : batch) {
        // Json keeps its keys sorted, which is the order the proxy is sent.
        Json j = Json::object();
        j["count"] = e.count;
        j["service"] = std::string(usage_service_name(e.service));
        j["units"] = number_or_null(e.units);
        if (e.units_aux) j["units_aux"] = number_or_null(*e.units_aux);
        events.push_back(std::move(j));
    }
    Json body = Json::object();
    body["events"] = std::move(events);
    return dump_compact(body).value_or("{\"events\":[]}");
}

Result<void> send_usage_batch(std::span<const UsageEvent> batch,
                              const std::optional<std::string>& access_token,
                              HttpTimeouts timeouts) {
    return send_batch(batch, access_token, timeouts, {});
}

void record_usage(CloudState& cloud, Runtime& runtime, const UsageEvent& event,
                  std::optional<std::string_view> access_token) {
    auto& usage = cloud.usage;
    // A call without a token leaves the remembered one in place.
    if (access_token) {
        std::scoped_lock lock(usage.token_lock);
        usage.latest_access_token = std::string(*access_token);
    }
    const SteadyTime now = cloud.steady_now();
    std::optional<std::vector<UsageEvent>> batch;
    {
        std::scoped_lock lock(usage.queue_lock);
        batch = queue_usage_event(usage.queue, event, now);
    }
    if (!batch) return;
    // The token is copied now, on the recording thread, while the deadline is read afresh at each
    // abort check, so one stored later by flush_usage still stops this batch.
    runtime.spawn_blocking([batch = std::move(*batch), token = latest_token(usage),
                            deadline = usage.exit_deadline_ns] {
        // Best effort: a batch that does not go through is dropped.
        (void)send_batch(batch, token, kUsageRequestTimeouts,
                         [deadline] { return past_exit_deadline(*deadline); });
    });
}

// The deadline is stored before anything is drained, so batches in flight count down alongside
// this request. The request itself has no abort callback and is bounded by its timeouts alone: the
// default 5000 ms budget cuts the connect limit from 10 s to 5 s, while a 15 s budget would leave
// it at 10 s.
void flush_usage(CloudState& cloud, std::chrono::milliseconds budget) {
    auto& usage = cloud.usage;
    usage.exit_deadline_ns->store(
        steady_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(budget).count());
    const auto token = latest_token(usage);
    std::vector<UsageEvent> events;
    {
        std::scoped_lock lock(usage.queue_lock);
        events.reserve(usage.queue.size());
        for (auto& q : usage.queue) events.push_back(q.event);
        usage.queue.clear();
    }
    const auto batch = merge_usage_events(events);
    if (batch.empty()) return;
    // The whole exchange, connection included, must fit in the budget: quitting never hangs on a
    // slow proxy.
    const HttpTimeouts limits{std::min(budget, kUsageRequestTimeouts.connect), budget};
    (void)send_usage_batch(batch, token, limits);
}

}  // namespace vellumora::cloud
