/*
 * Fetches one page in steps that each end the call on failure: vetting the address, the guarded
 * request, the status check, decoding, and the cut to length.
 */
#include "llm/remote_fetch.hpp"

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/unicode.hpp"

namespace vellumora::llm {

Result<std::string> fetch_remote_text(const std::string& url, const UrlGuard& guard) {
    const VettedUrl target = TRY(guard.check(url));
    HttpRequest req;
    req.user_agent = kFetchUserAgent;
    req.timeouts.connect = std::chrono::seconds(20);
    req.timeouts.total = std::chrono::seconds(20);
    // Enough bytes for the characters kept, however they are encoded.
    req.max_body_bytes = kMaxFetchedChars * 4 + 4;
    // A body over 5,000,000 * 4 + 4 = 20,000,004 bytes is cut, not refused.
    req.over_limit = OverLimit::Truncate;
    auto got = guarded_get(target, std::move(req), guard);
    if (!got) return fail("fetch failed: " + got.error().text());
    const HttpReply& reply = got->reply;
    if (!reply.success()) {
        return fail(fmt::format("HTTP {} {}", reply.status, status_reason(reply.status)));
    }
    auto text = reply_text(reply);
    if (!text) return fail("read body: " + reply.body_error.value_or("unreadable"));
    // The byte limit alone would let through about 20 million ASCII characters, so the text is cut
    // again by code points.
    return first_code_points(*text, kMaxFetchedChars);
}

}  // namespace vellumora::llm
