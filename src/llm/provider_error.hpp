#pragma once
// The failures of a language-model or picture request: nine kinds, each carrying its finished
// message, which is also its display text; the mapping of statuses and transport failures to
// them; and the repeat policy (only RateLimited, Server and Transport are repeated).
//
// Pure, apart from run_with_retry's waits; safe from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora {
class AbortSignal;
}

namespace vellumora::llm {

enum class ProviderErrorKind {
    Unavailable,
    Auth,
    RateLimited,
    ContextTooLong,
    Server,
    Transport,
    Http,
    BadReply,
    Refused,
};

struct ProviderError {
    ProviderErrorKind kind = ProviderErrorKind::Http;
    std::string message;
    std::optional<std::chrono::seconds> retry_after;  // RateLimited only
    // The peer sent nothing for the whole idle limit. Never repeated: a repeat would hold the
    // caller for another limit against a peer that is most likely stuck.
    bool stalled = false;

    [[nodiscard]] Error to_error() const { return Error(message); }
};

template <class T>
using ProviderResult = std::expected<T, ProviderError>;

[[nodiscard]] inline std::unexpected<ProviderError> provider_fail(ProviderErrorKind kind,
                                                                  std::string message) {
    return std::unexpected(ProviderError{kind, std::move(message), std::nullopt});
}

// The body trimmed, cut after 400 characters (Unicode scalar values) with "…" appended.
[[nodiscard]] std::string truncate_error_body(std::string_view body);
// 400 naming a context-length problem: ContextTooLong; 401/403: Auth; 429: RateLimited (the
// number shown is never below 1); 5xx: Server; every other status: Http.
[[nodiscard]] ProviderError provider_error_from_status(std::string_view name, int status,
                                                       std::string_view body,
                                                       std::optional<std::chrono::seconds> retry_after);
// A connection that could not be made to the local server: Unavailable; everything else
// Transport ("{name} request failed: {error}"), `stalled` when the idle limit ended it.
[[nodiscard]] ProviderError provider_error_from_transport(std::string_view name, const Error& error,
                                                          bool local);
// The first "retry-after" header (names compared in lower case) when it is visible ASCII and
// tabs holding a decimal number of whole seconds (a leading "+" allowed) that fits 64 bits.
[[nodiscard]] std::optional<std::chrono::seconds> parse_retry_after(
    const std::vector<std::pair<std::string, std::string>>& headers);

struct RetryPolicy {
    std::chrono::milliseconds initial{700};
    std::chrono::milliseconds max_delay{8000};
    double factor = 2.0;
    std::uint32_t max_retries = 2;
};

// The wait before repeat number `attempt` (1 for the first repeat), none when the error is not
// repeated: other kinds, a stalled peer, attempt past max_retries, a Retry-After longer than
// max_delay.
[[nodiscard]] std::optional<std::chrono::milliseconds> retry_delay(const ProviderError& error,
                                                                   const RetryPolicy& policy,
                                                                   std::uint32_t attempt);

// How the calls of this area wait between attempts: returns early (true) when `signal` is raised.
// Tests replace it, so that a repeat after 1.4 s takes no time.
using RetrySleep = std::function<bool(std::chrono::milliseconds, const AbortSignal*)>;
void set_retry_sleep(RetrySleep sleep);  // empty: the real wait
bool retry_sleep(std::chrono::milliseconds d, const AbortSignal* signal);

// Runs `attempt` until it succeeds or retry_delay gives no wait; the last error is returned.
template <class T>
ProviderResult<T> run_with_retry(const RetryPolicy& policy,
                                 const std::function<ProviderResult<T>()>& attempt);

// `text` with every occurrence of the key replaced by "***" (keys shorter than 4 characters are
// left, so that an error text is not mangled by a trivial key).
[[nodiscard]] std::string redact_key(std::string text, const std::optional<std::string>& key);

void log_retry(std::uint32_t attempt, std::chrono::milliseconds delay, const std::string& message);

template <class T>
ProviderResult<T> run_with_retry(const RetryPolicy& policy,
                                 const std::function<ProviderResult<T>()>& attempt) {
    std::uint32_t count = 0;
    for (;;) {
        auto outcome = attempt();
        if (outcome) return outcome;
        ++count;
        const auto delay = retry_delay(outcome.error(), policy, count);
        if (!delay) return outcome;
        log_retry(count, *delay, outcome.error().message);
        retry_sleep(*delay, nullptr);
    }
}

}  // namespace vellumora::llm
