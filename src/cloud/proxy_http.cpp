/*
 * Turns an HttpRequest into one blocking libcurl exchange and the outcome into an HttpReply or an
 * error. http_send checks the header lines, configures a handle of its own, runs it, and then
 * sorts failures by whether a status arrived. reply_text later decodes the collected bytes by the
 * charset in the stored content type; the other functions build strings for callers.
 */
#include "cloud/proxy_http.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "core/curl_handle.hpp"
#include "core/http_status.hpp"
#include "core/text.hpp"

namespace vellumora::cloud {
namespace {

// Curl calls this during the transfer with the pointer to request.abort; a nonzero return ends the
// transfer with CURLE_ABORTED_BY_CALLBACK.
int abort_check(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::function<bool()>*>(user);
    return (*abort)() ? 1 : 0;
}

// Curl reads 0 as no total limit, or as its own default for connecting, so zero and negative
// durations become 1 ms.
long as_ms(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<long long>(1, d.count()));
}

std::string describe(CURLcode code, const char* errbuf) {
    std::string text =
        (errbuf != nullptr && errbuf[0] != '\0') ? std::string(errbuf) : curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, so each byte passes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The charset parameter of a content type, lower-cased; "" when none.
std::string charset_of(std::string_view content_type) {
    const std::string ct = lower(content_type);
    auto pos = ct.find("charset=");
    if (pos == std::string::npos) return {};
    std::string_view v = std::string_view(ct).substr(pos + 8);
    // A quoted value runs to the closing quote, or to the end if there is none: charset="UTF-8";
    // x=1 gives utf-8.
    if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        v = v.substr(0, v.find('"'));
    } else {
        v = v.substr(0, v.find_first_of("; \t"));
    }
    return std::string(v);
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Values from 0x80 to 0xFF need two bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80
            // | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

Result<HttpReply> http_send(const HttpRequest& request) {
    init_curl();
    CurlHandle c;
    if (c.h == nullptr) return fail("could not create an HTTP client");
    for (const auto& line : request.headers) {
        // A line break in a value (an access token, say) would start a header of its own.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return fail("invalid header value");
        }
        curl_slist* next = curl_slist_append(c.headers, line.c_str());
        // A failed append leaves the existing list intact, and c.headers still points to it.
        if (next == nullptr) return fail("could not create an HTTP client");
        c.headers = next;
    }
    HttpReply reply;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, as_ms(request.timeouts.connect));
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, as_ms(request.timeouts.total));
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, curl_append_body);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &reply.body);
    if (c.headers != nullptr) curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    if (request.abort) {
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, abort_check);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &request.abort);
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    }
    // Curl reads the body during perform: it must live until then.
    static const std::string kNoBody;
    // Both operands are const lvalues, so this binds to the request's own string without making a
    // temporary.
    const std::string& body = request.body ? *request.body : kNoBody;
    if (request.method == "POST") {
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        // Given the size, curl does not measure the body with strlen, so NUL bytes in it are sent
        // too.
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, body.data());
    } else if (request.method != "GET") {
        curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode rc = curl_easy_perform(c.h);
    long status = 0;
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
    // A failure after the status arrived still yields a reply: a 200 whose body is cut short
    // returns status 200, body_error set and the partial bytes in body.
    if (rc != CURLE_OK && status == 0) return fail(describe(rc, errbuf));
    reply.status = static_cast<int>(status);
    char* ct = nullptr;
    if (curl_easy_getinfo(c.h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) {
        // ct points into memory owned by the curl handle, so the text is copied before c is
        // destroyed.
        reply.content_type = ct;
    }
    if (rc != CURLE_OK) reply.body_error = describe(rc, errbuf);
    return reply;
}

std::optional<std::string> reply_text(const HttpReply& reply) {
    if (reply.body_error) return std::nullopt;
    const std::string charset = charset_of(reply.content_type);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
        return latin1_to_utf8(reply.body);
    }
    return to_valid_utf8(reply.body);
}

std::string status_reason(int status) {
    return std::string(http_reason_phrase(status).value_or("<unknown status code>"));
}

std::string bearer_header(std::string_view token) {
    return "Authorization: Bearer " + std::string(token);
}

}  // namespace vellumora::cloud
