#include "llm/remote_fetch.hpp"

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/text.hpp"

namespace vellumora::llm {
namespace {

constexpr int kMaxRequests = 5;  // the first one and four redirects

// The first `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_chars(std::string text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == n) {
            text.resize(i);
            return text;
        }
        ++chars;
    }
    return text;
}

}  // namespace

Result<std::string> fetch_remote_text(const std::string& url, const UrlGuard& guard) {
    VettedUrl target = TRY(guard.check(url));
    for (int requested = 1;; ++requested) {
        HttpRequest req;
        req.url = target.url;
        req.user_agent = kFetchUserAgent;
        req.timeouts.connect = std::chrono::seconds(20);
        req.timeouts.total = std::chrono::seconds(20);
        req.resolve = target.pins();
        // Enough bytes for the characters kept, however they are encoded.
        req.max_body_bytes = kMaxFetchedChars * 4 + 4;
        req.over_limit = OverLimit::Truncate;
        auto reply = http_send(req);
        if (!reply) return fail("fetch failed: " + reply.error().text());
        if (reply->status >= 300 && reply->status <= 399 && reply->redirect_url) {
            if (requested >= kMaxRequests) return fail("fetch failed: too many redirects");
            if (auto next = guard.check(*reply->redirect_url)) {
                target = std::move(*next);
                continue;
            }
            // A refused target is not followed: the redirect is the answer.
        }
        if (!reply->success()) {
            return fail(fmt::format("HTTP {} {}", reply->status, status_reason(reply->status)));
        }
        auto text = reply_text(*reply);
        if (!text) return fail("read body: " + reply->body_error.value_or("unreadable"));
        return first_chars(std::move(*text), kMaxFetchedChars);
    }
}

}  // namespace vellumora::llm
