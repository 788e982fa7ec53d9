#pragma once
// The text of one public web address, for the front end: the address and every redirect target
// must pass the outbound guard, and the request connects only to the addresses the guard vetted.
//
// Blocking; safe from any thread.

#include <string>

#include "core/public_url.hpp"
#include "core/result.hpp"

namespace vellumora::llm {

inline constexpr const char* kFetchUserAgent = "Mozilla/5.0 (compatible; Vellumora/1.0)";
inline constexpr std::size_t kMaxFetchedChars = 5'000'000;

// The page's text (by its charset, UTF-8 when none is named), its first 5,000,000 characters.
// Errors: the guard's text; "fetch failed: ..." (a time-out after 20 s, "too many redirects" at a
// fifth redirect); "HTTP 404 Not Found" (a redirect to a refused address too, with its own
// status); "read body: ...".
[[nodiscard]] Result<std::string> fetch_remote_text(const std::string& url, const UrlGuard& guard);

}  // namespace vellumora::llm
