/*
 * Turns failed provider calls into errors with a kind and a text for the user, and decides from
 * them whether and when to try again. An HTTP status or a transport failure becomes a
 * ProviderError, and retry_delay reads its kind, its Retry-After time and its stalled mark to give
 * a wait or none. retry_sleep then carries out the wait. The one piece of shared state is the
 * replaceable sleep function, which is guarded by a mutex.
 */
#include "llm/provider_error.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"

namespace vellumora::llm {
namespace {

// Matched against a body already in lower case, so each marker must be written in lower case too.
constexpr std::string_view kContextMarkers[] = {
    "context_length_exceeded", "maximum context length", "context window",
    "prompt is too long",      "too many tokens",        "reduce the length of the messages",
};

// Guards the function in sleep_hook; take it for each access to that one, reading included.
std::mutex& sleep_lock() {
    static std::mutex lock;
    return lock;
}

RetrySleep& sleep_hook() {
    static RetrySleep hook;
    return hook;
}

}  // namespace

// Counts characters, not bytes, so the cut never falls inside a UTF-8 sequence. A text of 401
// two-byte characters is cut at byte 800 and gets the ellipsis.
std::string truncate_error_body(std::string_view body) {
    const std::string trimmed = trim_unicode(body);
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < trimmed.size()) {
        // Tested only while text remains, so exactly 400 characters come back whole and without an
        // ellipsis.
        if (chars == 400) return trimmed.substr(0, i) + "\u2026";
        std::size_t maximal = 1;
        const std::size_t len = utf8_sequence_length(trimmed, i, maximal);
        // A length of 0 marks invalid bytes; they are stepped over as one character, and the step
        // is then `maximal`, so the loop moves on.
        i += len > 0 ? len : maximal;
        ++chars;
    }
    return trimmed;
}

ProviderError provider_error_from_status(std::string_view name, int status, std::string_view body,
                                         std::optional<std::chrono::seconds> retry_after) {
    // A 400 without any of the markers falls through to the general Http error at the end.
    if (status == 400) {
        const std::string lower = ascii_lower(body);
        for (auto marker : kContextMarkers) {
            if (lower.find(marker) != std::string::npos) {
                return ProviderError{
                    ProviderErrorKind::ContextTooLong,
                    fmt::format("{} rejected the request as too long for the model's context "
                                "window. Shorten the conversation or switch to a model with a "
                                "larger context.",
                                name),
                    std::nullopt};
            }
        }
    }
    if (status == 401 || status == 403) {
        return ProviderError{
            ProviderErrorKind::Auth,
            fmt::format("{} auth failed \u2014 check your API key in Settings \u2192 AI Providers.",
                        name),
            std::nullopt};
    }
    if (status == 429) {
        std::string message =
            retry_after ? fmt::format("{} rate-limited \u2014 try again in about {}s.", name,
                                      std::max<std::int64_t>(1, retry_after->count()))
                        : fmt::format("{} rate-limited \u2014 try again shortly.", name);
        return ProviderError{ProviderErrorKind::RateLimited, std::move(message), retry_after};
    }
    if (status >= 500 && status <= 599) {
        return ProviderError{
            ProviderErrorKind::Server,
            fmt::format("{} server error {}: {}", name, status, truncate_error_body(body)),
            std::nullopt};
    }
    return ProviderError{ProviderErrorKind::Http,
                         fmt::format("{} error {}: {}", name, status, truncate_error_body(body)),
                         std::nullopt};
}

ProviderError provider_error_from_transport(std::string_view name, const Error& error, bool local) {
    // Only a refused connection to a local server is read as "not running". The Unavailable kind
    // is not retried, whereas the same failure of a remote provider is a Transport error and may
    // be.
    if (local && error.code() == kHttpConnectFailed) {
        return ProviderError{ProviderErrorKind::Unavailable,
                             fmt::format("{} is not running \u2014 start it from Settings \u2192 "
                                         "AI Providers. ({})",
                                         name, error.text()),
                             std::nullopt};
    }
    return ProviderError{ProviderErrorKind::Transport,
                         fmt::format("{} request failed: {}", name, error.text()), std::nullopt,
                         error.code() == kHttpIdle};
}

// The first header of this name decides: if its value is unusable, later ones are not looked at.
// Only whole seconds are understood, so the date form and "1.5" give no value.
std::optional<std::chrono::seconds> parse_retry_after(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    for (const auto& [name, value] : headers) {
        if (ascii_lower(name) != "retry-after") continue;
        for (unsigned char c : value) {
            if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
        }
        std::string_view v = value;
        v = trim_blanks(v);
        // One leading plus is accepted, as in "+5"; the digit test that follows turns away "+-5"
        // and an empty rest.
        if (v.starts_with('+')) v.remove_prefix(1);
        if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
        std::uint64_t secs = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), secs);
        // Trailing characters and numbers beyond 64 bits are refused. A number that fits 64 bits
        // but not a signed count is capped below instead.
        if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
        // Durations of this program hold at most 2^63 - 1 seconds.
        secs = std::min<std::uint64_t>(secs, static_cast<std::uint64_t>(INT64_MAX));
        return std::chrono::seconds(static_cast<std::int64_t>(secs));
    }
    return std::nullopt;
}

// No value means do not retry. Attempts count from 1: with an initial 500 ms and a factor of 2,
// attempt 3 waits 500 * 2^2 = 2000 ms, unless max_delay is shorter. An attempt of 0 is treated
// like 1.
std::optional<std::chrono::milliseconds> retry_delay(const ProviderError& error,
                                                     const RetryPolicy& policy,
                                                     std::uint32_t attempt) {
    if (error.kind != ProviderErrorKind::RateLimited && error.kind != ProviderErrorKind::Server &&
        error.kind != ProviderErrorKind::Transport) {
        return std::nullopt;
    }
    if (error.stalled || attempt > policy.max_retries) return std::nullopt;
    if (error.kind == ProviderErrorKind::RateLimited && error.retry_after) {
        // Compared in whole seconds: a Retry-After of any size converts without overflow.
        if (*error.retry_after >
            std::chrono::duration_cast<std::chrono::seconds>(policy.max_delay)) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(*error.retry_after);
    }
    const double exponent = attempt == 0 ? 0.0 : static_cast<double>(attempt - 1);
    double ms = static_cast<double>(policy.initial.count()) * std::pow(policy.factor, exponent);
    // The clamp must come before the rounding: for a high attempt the power can grow past what an
    // integer holds, even to infinity, and is brought down to max_delay here.
    ms = std::clamp(ms, 0.0, static_cast<double>(policy.max_delay.count()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(ms)));
}

// Replaces the wait for the whole process; an empty function brings the real wait back.
void set_retry_sleep(RetrySleep sleep) {
    std::scoped_lock guard(sleep_lock());
    sleep_hook() = std::move(sleep);
}

bool retry_sleep(std::chrono::milliseconds d, const AbortSignal* signal) {
    RetrySleep hook;
    {
        std::scoped_lock guard(sleep_lock());
        // Copied under the lock and called after its release, so a long wait does not block
        // set_retry_sleep and the function may itself call it.
        hook = sleep_hook();
    }
    if (hook) return hook(d, signal);
    if (signal != nullptr) return signal->wait_for(d);
    // Without a signal nothing can cut the wait short, hence the fixed false.
    std::this_thread::sleep_for(d);
    return false;
}

// Replaces each occurrence of the key: with the key "abcd", "key abcd refused" becomes "key ***
// refused". The length test also keeps out an empty key, which find would match at every position
// without end.
std::string redact_key(std::string text, const std::optional<std::string>& key) {
    if (!key || key->size() < 4) return text;
    std::size_t at = 0;
    while ((at = text.find(*key, at)) != std::string::npos) {
        text.replace(at, key->size(), "***");
        // Continues after the three asterisks, so the replacement itself is never searched and the
        // loop ends even for a key made of asterisks.
        at += 3;
    }
    return text;
}

void log_retry(std::uint32_t attempt, std::chrono::milliseconds delay, const std::string& message) {
    logging::debug("llm", "provider call failed (attempt {}), retrying in {}ms: {}", attempt,
                   delay.count(), message);
}

}  // namespace vellumora::llm
