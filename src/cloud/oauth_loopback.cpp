/*
 * Receives the browser's sign-in redirect on a loopback port and passes its parameters to the
 * application as an event. listen() binds on the caller's thread, so the port and setup errors are
 * returned directly, then hands the acceptor to a detached callback_thread(). That thread polls
 * for one connection, has serve() read and answer it, and emits the outcome. The threads share a
 * generation number, which tells a waiting one that it is superseded, and a running count, which
 * stop() waits on. They hold only a raw pointer to the App, so stop() has to come before its
 * teardown.
 */
#include "cloud/oauth_loopback.hpp"

#include "core/text.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "app/app.hpp"
#include "core/json.hpp"

namespace vellumora::cloud {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaxRequestBytes = 2048;

constexpr std::string_view kPage =
    "<!doctype html><html><body "
    "style=\"font-family:system-ui,sans-serif;padding:48px;text-align:center\"><h2>Sign-in "
    "complete</h2><p>You can close this tab and return to Vellumora.</p></body></html>";

std::string reply_bytes() {
    // Content-Length counts bytes, as size() does, so the header stays right if the page gains
    // non-ASCII text.
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        "{}\r\nConnection: close\r\n\r\n{}",
        kPage.size(), kPage);
}

void emit_callback(App& app, const OauthCallback& cb) {
    OrderedJson j;
    to_json(j, cb);
    // When the text cannot be produced, no event is sent.
    if (auto text = dump_compact(j)) app.emit_raw(kOauthCallbackEvent, std::move(*text));
}

// The request target: the second white-space-separated word of the request line.
std::string_view request_target(std::string_view text) {
    // For "GET /?code=abc HTTP/1.1" the result is "/?code=abc". An empty request gives an empty
    // target, which parses to a callback with neither code nor error.
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    for (int word = 0; word < 2; ++word) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (word == 1) return line.substr(start, i - start);
    }
    return {};
}

OauthCallback serve(tcp::socket& socket, std::chrono::milliseconds read_timeout) {
    boost::system::error_code ec;
    // In blocking mode the write below waits until the whole reply is sent instead of stopping
    // with would_block.
    socket.non_blocking(false, ec);
    // One read of at most 2,048 bytes, waiting at most read_timeout for it; a failure or a
    // timeout counts as an empty request.
    std::array<char, kMaxRequestBytes> buf{};
    std::size_t got = 0;
    pollfd pfd{socket.native_handle(), POLLIN, 0};
    int ready;
    do {
        // A signal restarts the wait with the full read_timeout, not with what was left of it.
        ready = ::poll(&pfd, 1, static_cast<int>(read_timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        ssize_t n;
        do {
            n = ::recv(socket.native_handle(), buf.data(), buf.size(), 0);
        } while (n < 0 && errno == EINTR);
        // Zero means the peer closed and a negative value is an error; both leave the request
        // empty, yet the page is still sent and the callback returned.
        if (n > 0) got = static_cast<std::size_t>(n);
    }
    const std::string text = to_valid_utf8(std::string_view(buf.data(), got));
    OauthCallback cb = parse_callback_query(request_target(text));
    const std::string reply = reply_bytes();
    asio::write(socket, asio::buffer(reply), ec);  // a failed write ends silently
    return cb;
}

}  // namespace

// A newer listener supersedes older ones, and the exit path waits for running threads because
// they hold the application handle.
struct OauthListeners::Shared {
    std::atomic<std::uint64_t> generation{0};
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    // The io_context every listener's sockets belong to; the listeners never run it, they only
    // use synchronous calls.
    asio::io_context io;
};

namespace {

// The acceptor comes by pointer so that it can go before the thread lets go of the io_context
// its socket belongs to.
void callback_thread(std::unique_ptr<tcp::acceptor> listening, App* app,
                     std::shared_ptr<OauthListeners::Shared> shared, std::uint64_t generation,
                     LoopbackTiming timing) {
    auto& l = *shared;
    auto& acceptor = *listening;
    const auto deadline = std::chrono::steady_clock::now() + timing.life;
    std::optional<OauthCallback> outcome;
    for (;;) {
        // Checked only between accepts: once a connection has been taken, it is served and its
        // event emitted even if a newer listener starts meanwhile.
        if (l.generation.load() != generation) break;  // superseded: no event
        boost::system::error_code ec;
        tcp::socket socket(acceptor.get_executor());
        acceptor.accept(socket, ec);
        if (!ec) {
            outcome = serve(socket, timing.read_timeout);
            socket.close(ec);
            break;
        }
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            // Tested after the accept attempt, so a connection already waiting at the deadline is
            // still taken. The timeout can come late by about one accept_pause, 120 ms by default.
            if (std::chrono::steady_clock::now() >= deadline) {
                outcome = OauthCallback{std::nullopt, "timeout"};
                break;
            }
            std::this_thread::sleep_for(timing.accept_pause);
            continue;
        }
        if (ec == asio::error::interrupted) continue;
        outcome = OauthCallback{std::nullopt, "accept: " + ec.message()};
        break;
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    listening.reset();
    // Emitting comes before the count goes down: once stop() sees zero, no listener thread will
    // use `app` again.
    if (outcome) emit_callback(*app, *outcome);
    std::scoped_lock hold(l.lock);
    --l.running;
    l.idle.notify_all();
}

}  // namespace

void to_json(OrderedJson& j, const OauthCallback& cb) {
    j = OrderedJson::object();
    j["code"] = cb.code ? OrderedJson(*cb.code) : OrderedJson(nullptr);
    j["error"] = cb.error ? OrderedJson(*cb.error) : OrderedJson(nullptr);
}

// Bytes are collected first and checked as UTF-8 at the end, because one character may span
// several escapes, as in "%C3%A9". An incomplete or non-hex escape such as "100%" or "%zz" is kept
// as written.
std::string url_decode_component(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the byte for "/".
            bytes +=
                static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return to_valid_utf8(bytes);
}

// Splits at "&" first and decodes afterwards, so an escaped "%26" inside a value does not end it.
// "/?code=a%26b&state=x" gives the code "a&b" and no error. Of repeated names the last wins, and a
// bare "code" without "=" gives an empty text, not an absent one.
OauthCallback parse_callback_query(std::string_view target) {
    OauthCallback cb;
    const auto q = target.find('?');
    if (q == std::string_view::npos) return cb;
    std::string_view query = target.substr(q + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        if (name == "code") cb.code = url_decode_component(value);
        if (name == "error") cb.error = url_decode_component(value);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return cb;
}

OauthListeners::OauthListeners() : shared(std::make_shared<Shared>()) {}

OauthListeners::~OauthListeners() = default;

Result<std::uint16_t> OauthListeners::listen(App& app, LoopbackTiming timing) {
    boost::system::error_code ec;
    tcp::acceptor acceptor(shared->io);
    const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
    acceptor.open(where.protocol(), ec);
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("bind: " + ec.message());
    // Binding to port 0 leaves the choice to the system, so the real port has to be read back, and
    // before the acceptor is moved into the thread.
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    if (ec) return fail("addr: " + ec.message());
    // A blocking accept would keep the thread from noticing a newer generation or its deadline
    // until someone connected.
    acceptor.non_blocking(true, ec);
    if (ec) return fail("nonblocking: " + ec.message());

    auto& l = *shared;
    // Raised only once the socket is ready, so a failed bind leaves an older listener waiting
    // undisturbed.
    const std::uint64_t generation = ++l.generation;
    {
        std::scoped_lock hold(l.lock);
        // Counted before the thread starts; otherwise stop() could see zero while a thread is
        // about to run.
        ++l.running;
    }
    try {
        std::thread(callback_thread, std::make_unique<tcp::acceptor>(std::move(acceptor)), &app,
                    shared, generation, timing)
            .detach();
    } catch (const std::system_error& e) {
        // No thread will lower the count in this case, so it is undone here; a leftover 1 would
        // make every later stop() wait its full time and return false.
        std::scoped_lock hold(l.lock);
        --l.running;
        l.idle.notify_all();
        return fail(fmt::format("thread: {}", e.what()));
    }
    return local.port();
}

bool OauthListeners::stop(std::chrono::milliseconds wait) {
    auto& l = *shared;
    // Makes every waiting thread's number outdated. Each notices at its next pass, after at most
    // about one accept_pause, while one that is serving a request finishes it first.
    ++l.generation;
    std::unique_lock hold(l.lock);
    return l.idle.wait_for(hold, wait, [&] { return l.running == 0; });
}

Result<std::uint16_t> oauth_listen(App& app, LoopbackTiming timing) {
    return app.state<OauthListeners>().listen(app, timing);
}

bool oauth_stop_listeners(App& app, std::chrono::milliseconds wait) {
    // try_get allows for an application in which no listeners were registered; there is then
    // nothing to wait for.
    const auto listeners = app.states().try_get<OauthListeners>();
    return !listeners || listeners->stop(wait);
}

}  // namespace vellumora::cloud
