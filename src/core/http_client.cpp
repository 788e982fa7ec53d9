/*
 * Runs one blocking HTTP exchange through libcurl's multi interface and turns the answer into text
 * on request. http_send checks the headers, sets up the handle, then loops over perform and poll
 * while on_header and on_write fill a Transfer on its stack. Those callbacks stop curl by
 * returning an error and leave a flag that says why, which http_send reads once the loop has
 * ended. A failure before any status arrives becomes an error result; after that the caller gets
 * the reply with what came in, and body_error tells what cut it short. An AbortSignal raised on
 * another thread wakes the poll through a subscribed callback.
 */
#include "core/http_client.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/curl_handle.hpp"
#include "core/http_status.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora {
namespace {

// How long the transfer loop sleeps at most before it looks at the abort predicate again.
constexpr int kPollMs = 100;

// At least 1 ms, because curl takes 0 for these options as its default or no limit at all.
long as_ms(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<long long>(1, d.count()));
}

// The charset parameter of a content type, lower-cased; "" when none.
std::string charset_of(std::string_view content_type) {
    // Lower-cases the whole value, so both the parameter name and its value match in any case:
    // text/html; charset="UTF-8" gives utf-8.
    const std::string ct = ascii_lower(content_type);
    auto pos = ct.find("charset=");
    if (pos == std::string::npos) return {};
    std::string_view v = std::string_view(ct).substr(pos + 8);
    if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        // With no closing quote, find returns npos and the rest of the value is taken.
        v = v.substr(0, v.find('"'));
    } else {
        v = v.substr(0, v.find_first_of("; \t"));
    }
    return std::string(v);
}

// Each byte is its own code point, so those from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Owns a curl list. Curl does not copy lists passed as options, so this must outlive the transfer
// that uses it.
struct Slist {
    curl_slist* list = nullptr;
    Slist() = default;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() {
        if (list != nullptr) curl::slist_free_all(list);
    }
    bool append(const std::string& line) {
        // A failed append returns null and leaves the old list intact, so list is replaced only on
        // success and the destructor can still free it.
        curl_slist* next = curl::slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

struct Multi {
    CURLM* m = curl::multi_init();
    Multi() = default;
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    ~Multi() {
        if (m != nullptr) curl::multi_cleanup(m);
    }
};

// What the callbacks of one transfer share.
struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    HttpReply reply;
    bool status_known = false;
    bool streaming = false;  // the body goes to on_body
    bool over_limit = false;
    // Bytes kept in reply.body; streamed bytes are not counted.
    std::size_t received = 0;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();

    // Asked both by the loop in http_send and by on_write, so a long run of body data inside one
    // perform call can be cut short too.
    bool abort_requested() const {
        return (request->signal && request->signal->raised()) ||
               (request->abort && request->abort());
    }
};

bool has_line_break(const std::string& s) {
    // The explicit length 3 brings the NUL into the set; a NUL would end the line early where it
    // is passed on through c_str().
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    const std::string_view line(data, size * n);
    // A new status line (after "100 Continue", say) starts a new set of headers.
    if (line.starts_with("HTTP/")) {
        t->reply.headers.clear();
        return size * n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        // Repeated headers are kept as separate entries in the order they arrived.
        t->reply.headers.emplace_back(ascii_lower(trim_ascii(line.substr(0, colon))),
                                      std::string(trim_ascii(line.substr(colon + 1))));
    }
    // Any other count than the one handed in makes curl fail the transfer.
    return size * n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    t->last_activity = std::chrono::steady_clock::now();
    if (t->abort_requested()) {
        t->reply.aborted = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Runs once, on the first body bytes, when the status and the final set of headers are known.
    if (!t->status_known) {
        long status = 0;
        curl::easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->status_known = true;
        // Only a 2xx body is streamed; an error page is collected in reply.body even when on_body
        // is set.
        t->streaming = t->request->on_body && status >= 200 && status <= 299;
        if (t->request->on_headers &&
            !t->request->on_headers(static_cast<int>(status), t->reply.headers)) {
            t->reply.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (t->streaming) {
        if (!t->request->on_body(std::string_view(data, bytes))) {
            t->reply.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }
    const std::size_t limit = t->request->max_body_bytes;
    // A body of exactly the limit passes. With limit 10, 8 received and 5 arriving, 2 more bytes
    // are kept and the transfer ends.
    if (t->received + bytes > limit) {
        t->reply.body.append(data, limit - t->received);
        t->received = limit;
        t->over_limit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->reply.body.append(data, bytes);
    t->received += bytes;
    return bytes;
}

}  // namespace

void AbortSignal::raise() {
    // The flag changes under the lock so that a waiter cannot miss it between its test and its
    // sleep, and a new subscriber either is in wakers here or sees the flag itself.
    std::scoped_lock guard(lock);
    flag.store(true);
    for (auto& [id, wake] : wakers) wake();
    raised_cv.notify_all();
}

bool AbortSignal::wait_for(std::chrono::milliseconds d) const {
    std::unique_lock guard(lock);
    // True at once when already raised, false when d passes first.
    return raised_cv.wait_for(guard, d, [&] { return flag.load(); });
}

std::uint64_t AbortSignal::subscribe(std::function<void()> wake) {
    std::scoped_lock guard(lock);
    const auto id = next_id++;
    // A signal raised before the subscription would otherwise never reach this waker.
    if (flag.load()) wake();
    wakers.emplace(id, std::move(wake));
    return id;
}

void AbortSignal::unsubscribe(std::uint64_t id) {
    // Takes the lock that raise holds while it calls wakers, so once this returns on another
    // thread the waker is no longer running and will not be called.
    std::scoped_lock guard(lock);
    wakers.erase(id);
}

std::optional<std::string> HttpReply::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        // Names are stored lower-cased by on_header, so lower_name must be lower-case; the first
        // of several equal names wins.
        if (name == lower_name) return value;
    }
    return std::nullopt;
}

Result<HttpReply> http_send(const HttpRequest& request) {
    CurlHandle c;
    Multi multi;
    if (c.h == nullptr || multi.m == nullptr) return fail("could not create an HTTP client");
    for (const auto& line : request.headers) {
        // A line break in a value (an access token, say) would start a header of its own.
        if (has_line_break(line)) return fail("invalid header value");
        curl_slist* next = curl::slist_append(c.headers, line.c_str());
        if (next == nullptr) return fail("could not create an HTTP client");
        c.headers = next;
    }
    if (has_line_break(request.user_agent)) return fail("invalid header value");
    Slist pins;
    for (const auto& entry : request.resolve) {
        if (!pins.append(entry)) return fail("could not create an HTTP client");
    }

    Transfer t;
    t.request = &request;
    t.easy = c.h;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl::easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
    curl::easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
    if (!request.ca_file.empty()) curl::easy_setopt(c.h, CURLOPT_CAINFO, request.ca_file.c_str());
    if (request.no_proxy) curl::easy_setopt(c.h, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl::easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, as_ms(request.timeouts.connect));
    // Zero or less leaves the whole transfer without a time limit.
    if (request.timeouts.total.count() > 0) {
        curl::easy_setopt(c.h, CURLOPT_TIMEOUT_MS, as_ms(request.timeouts.total));
    }
    curl::easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    curl::easy_setopt(c.h, CURLOPT_WRITEFUNCTION, on_write);
    curl::easy_setopt(c.h, CURLOPT_WRITEDATA, &t);
    curl::easy_setopt(c.h, CURLOPT_HEADERFUNCTION, on_header);
    curl::easy_setopt(c.h, CURLOPT_HEADERDATA, &t);
    if (!request.user_agent.empty()) {
        curl::easy_setopt(c.h, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    if (c.headers != nullptr) curl::easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    if (pins.list != nullptr) curl::easy_setopt(c.h, CURLOPT_RESOLVE, pins.list);
    // Curl reads the body during the transfer: it must live until then.
    static const std::string kNoBody;
    const std::string& body = request.body ? *request.body : kNoBody;
    if (request.method == "POST") {
        curl::easy_setopt(c.h, CURLOPT_POST, 1L);
        // The explicit size lets a body with zero bytes in it go out whole; curl would otherwise
        // measure it with strlen.
        curl::easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl::easy_setopt(c.h, CURLOPT_POSTFIELDS, body.data());
    } else if (request.method != "GET") {
        curl::easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    if (curl::multi_add_handle(multi.m, c.h) != CURLM_OK) {
        return fail("could not create an HTTP client");
    }
    std::uint64_t subscription = 0;
    if (request.signal) {
        CURLM* m = multi.m;
        // multi_wakeup may be called from another thread and ends a running or the next multi_poll
        // at once, instead of after up to kPollMs.
        subscription = request.signal->subscribe([m] { curl::multi_wakeup(m); });
    }

    CURLcode rc = CURLE_OK;
    bool aborted_early = false;
    bool idle_out = false;
    const auto idle = request.timeouts.idle;
    for (;;) {
        // Tested before the first perform, so a request already aborted sends nothing.
        if (t.abort_requested()) {
            aborted_early = true;
            break;
        }
        // The clock starts when the Transfer is made and is renewed by received headers and body
        // data, so connecting counts as idle time. Zero turns the check off.
        if (idle.count() > 0 && std::chrono::steady_clock::now() - t.last_activity >= idle) {
            idle_out = true;
            break;
        }
        int running = 0;
        if (curl::multi_perform(multi.m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The transfer's result is delivered only as a message, which has to be read before
            // the handle is removed.
            while (CURLMsg* msg = curl::multi_info_read(multi.m, &left)) {
                if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
            }
            break;
        }
        int wait_ms = kPollMs;
        // A short idle limit shortens the wait: 30 ms polls for 30, while 5000 ms still polls for
        // 100.
        if (idle.count() > 0)
            wait_ms = static_cast<int>(std::min<long long>(kPollMs, idle.count()));
        curl::multi_poll(multi.m, nullptr, 0, wait_ms, nullptr);
    }
    // Must come before multi is destroyed, since the waker holds its raw pointer.
    if (request.signal) request.signal->unsubscribe(subscription);
    curl::multi_remove_handle(multi.m, c.h);

    long status = 0;
    // Stays 0 until a response status has been received, which is what separates an error from a
    // partial reply below.
    curl::easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
    HttpReply& reply = t.reply;
    const std::string idle_text =
        idle.count() % 1000 == 0
            ? fmt::format("no data received for {} s", static_cast<long long>(idle.count() / 1000))
            : fmt::format("no data received for {} ms", static_cast<long long>(idle.count()));
    if (idle_out && status == 0) return fail(Error(std::string(kHttpIdle), idle_text));
    if (aborted_early && status == 0) return fail(Error(std::string(kHttpAborted), "aborted"));
    if (aborted_early) reply.aborted = true;
    if (!aborted_early && rc != CURLE_OK && status == 0) {
        if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) {
            return fail(Error(std::string(kHttpConnectFailed), curl::error_text(rc, errbuf)));
        }
        if (t.reply.aborted) return fail(Error(std::string(kHttpAborted), "aborted"));
        return fail(curl::error_text(rc, errbuf));
    }
    reply.status = static_cast<int>(status);
    char* ct = nullptr;
    if (curl::easy_getinfo(c.h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) {
        // Curl owns this string and the redirect URL and frees them with the handle, hence the
        // copies.
        reply.content_type = ct;
    }
    char* location = nullptr;
    if (curl::easy_getinfo(c.h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
        reply.redirect_url = location;
    }
    // The flags are tested before rc because a stop made by on_write also shows up there as a
    // write error, whose text would hide the real reason.
    if (idle_out) {
        reply.body_error = idle_text;
        reply.stalled = true;
    } else if (t.over_limit) {
        if (request.over_limit == OverLimit::Truncate) {
            reply.truncated = true;
        } else {
            reply.body_error = fmt::format("body exceeds {} bytes", request.max_body_bytes);
        }
    } else if (reply.aborted) {
        reply.body_error = "aborted";
    } else if (reply.stopped) {
        // The consumer has what it wanted.
    } else if (rc != CURLE_OK) {
        reply.body_error = curl::error_text(rc, errbuf);
    }
    // reply is a reference into t, so without the move the whole body would be copied.
    return std::move(reply);
}

std::optional<std::string> reply_text(const HttpReply& reply) {
    // A truncated or stopped reply has no body_error and still yields its text.
    if (reply.body_error) return std::nullopt;
    const std::string charset = charset_of(reply.content_type);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
        return latin1_to_utf8(reply.body);
    }
    if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") {
        // As web pages are read: a byte-order mark decides over the label, and a bare "utf-16"
        // is little-endian.
        std::string_view body = reply.body;
        bool little = charset != "utf-16be";
        if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
            // Bytes FF FE 41 00 labelled utf-16be are thus read as little-endian and give "A".
            little = body[0] == '\xFF';
            body.remove_prefix(2);
        }
        return utf16_to_utf8(body, little);
    }
    // Any other charset, or none, is read as UTF-8.
    return to_valid_utf8(reply.body);
}

std::string status_reason(int status) {
    return std::string(http_reason_phrase(status).value_or("<unknown status code>"));
}

// The token is not checked here; http_send refuses a header line that holds a line break or NUL.
std::string bearer_header(std::string_view token) {
    return "Authorization: Bearer " + std::string(token);
}

}  // namespace vellumora
