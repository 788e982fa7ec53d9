/*
 * Opens a WebSocket to the speech service and offers blocking send, read, ping and close calls on
 * top of asynchronous operations. cartesia_ws_connect takes name lookup, TCP, TLS and upgrade
 * through one shared deadline, then hands out a Socket that owns the connection and its
 * io_context. Each Socket call starts an operation and runs that context until the operation
 * completes or its time is up, so nothing progresses between calls. A read may stay pending from
 * one call to the next and can complete while a send is being waited for. Once a reason is stored
 * in the broken field, new operations are refused.
 */
#include "tts/cartesia_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <optional>

#include "cloud/addresses.hpp"
#include "core/dotenv.hpp"
#include "tts/cartesia_ws.hpp"

namespace vellumora::tts {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kBuiltinWsBaseUrl = "wss://api.cartesia.ai";

struct Address {
    bool tls = true;
    std::string host;
    std::string port;
    std::string path;  // the base's own path, without a trailing "/"
};

std::optional<Address> parse_base(std::string_view url, bool plain_allowed) {
    Address a;
    if (url.starts_with("wss://")) {
        url.remove_prefix(6);
    } else if (plain_allowed && url.starts_with("ws://")) {
        url.remove_prefix(5);
        a.tls = false;
    } else {
        return std::nullopt;
    }
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos) a.path = std::string(url.substr(slash));
    while (!a.path.empty() && a.path.back() == '/') a.path.pop_back();
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        a.host = std::string(authority.substr(0, colon));
        a.port = std::string(authority.substr(colon + 1));
    } else {
        a.host = std::string(authority);
        a.port = a.tls ? "443" : "80";
    }
    if (a.host.empty() || a.port.empty()) return std::nullopt;
    return a;
}

// The library's messages describe the failure; the request target is never part of them.
std::string describe(const beast::error_code& ec) { return ec.message(); }

// Stream is the transport below the WebSocket: a TCP stream, or TLS over one. Handlers capture
// this object's address, so it must stay where it was created; callers hold it by pointer.
template <class Stream>
class Socket final : public CartesiaSocket {
  public:
    template <class... A>
    explicit Socket(std::unique_ptr<asio::io_context> io, A&&... args)
        : io(std::move(io)), ws(std::forward<A>(args)...) {}

    // A pending read's handler refers to members, so it is cancelled and run while they still
    // exist.
    ~Socket() override { abandon(); }

    websocket::stream<Stream>& stream() { return ws; }

    // Every operation runs asynchronously on the socket's own context, which only runs inside
    // these calls; a wait that runs out leaves a read pending for the next call, while a send or
    // ping that runs out breaks the socket (a half-written frame cannot be taken back).
    Result<void> send_text(std::string_view text) override {
        if (broken) return fail("Cartesia WS push: " + *broken);
        ws.text(true);
        // The handler writes to this local and the buffer only points at the caller's text, so the
        // call has to wait for the write to end before it returns.
        std::optional<beast::error_code> done;
        ws.async_write(asio::buffer(text.data(), text.size()),
                       [&done](const beast::error_code& e, std::size_t) { done = e; });
        if (!finish(done, kWsSendLimit)) return fail(std::string("Cartesia WS push: timed out"));
        if (*done) return fail("Cartesia WS push: " + describe(*done));
        return {};
    }

    Result<std::optional<WsFrame>> read_for(std::chrono::milliseconds wait) override {
        // A noted ping goes out before any message. There is one slot, so a newer ping replaces
        // one not yet reported.
        if (pending_ping) {
            WsPing p{std::move(*pending_ping)};
            pending_ping.reset();
            return std::optional<WsFrame>(std::move(p));
        }
        // A read left from an earlier call is continued, and one that completed during a send or
        // ping is picked up here. The broken check applies only to starting a new read, so a
        // message that has already arrived is still delivered.
        if (!read_done && !read_running) {
            if (broken) return fail("Cartesia WS read: " + *broken);
            start_read();
        }
        run_until([&] { return read_done.has_value(); }, wait);
        if (!read_done) {
            // A ping does not end the wait above; it is reported once the wait has run out. The
            // nested call returns at its first branch, so it goes no deeper.
            if (pending_ping) return read_for(std::chrono::milliseconds(0));
            return std::optional<WsFrame>();
        }
        const beast::error_code ec = *read_done;
        // Clearing the result lets the next call start a new read, and emptying the buffer keeps
        // that message from being appended to this one.
        read_done.reset();
        std::string data = beast::buffers_to_string(in.data());
        in.consume(in.size());
        // This code means the peer completed a WebSocket close; the group below means the
        // connection went away without one.
        if (ec == websocket::error::closed) return fail(std::string("Cartesia WS closed by server"));
        if (ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
            ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset)
            return fail(std::string("Cartesia WS closed unexpectedly"));
        if (ec) return fail("Cartesia WS read: " + describe(ec));
        // The text flag belongs to the latest message, so it is read before another read can
        // start.
        if (ws.got_text()) return std::optional<WsFrame>(WsText{std::move(data)});
        return std::optional<WsFrame>(WsBinary{std::move(data)});
    }

    Result<void> ping() override {
        if (broken) return fail("Cartesia WS ping: " + *broken);
        std::optional<beast::error_code> done;
        ws.async_ping({}, [&done](const beast::error_code& e) { done = e; });
        if (!finish(done, kWsSendLimit)) return fail(std::string("Cartesia WS ping: timed out"));
        if (*done) return fail("Cartesia WS ping: " + describe(*done));
        return {};
    }

    void close() override {
        // Closing twice does nothing the second time, because abandon leaves a reason in the
        // broken field.
        if (broken) return;
        std::optional<beast::error_code> done;
        ws.async_close(websocket::close_code::normal, [&done](const beast::error_code& e) { done = e; });
        // The result is not needed: whether the close handshake succeeds or takes too long, the
        // connection is dropped next.
        finish(done, std::chrono::seconds(2));
        abandon();
    }

    void watch_pings() {
        // Beast calls this from within a read and sends the pong itself. The payload view is valid
        // only during the callback, hence the copy.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping) pending_ping = std::string(payload);
        });
    }

  private:
    // Beast allows one read at a time, which read_running guards. A failure is also recorded as
    // broken here, so a read that fails during a send stops later operations too; the first reason
    // is kept.
    void start_read() {
        read_running = true;
        ws.async_read(in, [this](const beast::error_code& e, std::size_t) {
            read_running = false;
            read_done = e;
            if (e && !broken) broken = describe(e);
        });
    }

    // Runs handlers one at a time and tests the condition after each. A limit of zero runs no
    // handler and only reports whether the condition already holds.
    template <class Done>
    bool run_until(Done done, std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            // A context that ran out of work stays stopped, and would run nothing more without a
            // restart.
            io->restart();
            if (io->run_one_for(left) == 0 && io->stopped() && !done()) {
                // Nothing left to run: the wait cannot end any other way.
                if (!read_running) return false;
            }
        }
        return true;
    }

    // Waits for a send-like operation; when it runs out of time the socket is broken and every
    // operation on it is cancelled before `done` goes out of scope.
    bool finish(std::optional<beast::error_code>& done, std::chrono::steady_clock::duration limit) {
        if (run_until([&] { return done.has_value(); }, limit)) return true;
        // Set before abandon, whose cancelled handlers and own "closed" would otherwise supply the
        // reason.
        broken = "timed out";
        abandon();
        return false;
    }

    // Cancels whatever is still running and lets its handlers run, so none outlives the caller.
    void abandon() {
        beast::error_code ec;
        // Closes the TCP socket directly, without a WebSocket or TLS farewell. Pending operations
        // then complete with an error, and the run below, which returns early when no work is
        // left, delivers it to their handlers.
        beast::get_lowest_layer(ws).socket().close(ec);
        io->restart();
        io->run_for(std::chrono::seconds(1));
        if (!broken) broken = "closed";
    }

    // Declared before the stream so that it is destroyed after it; the stream needs its context to
    // the end.
    std::unique_ptr<asio::io_context> io;
    websocket::stream<Stream> ws;
    // Belongs to the running read; it may be touched only after that read has completed.
    beast::flat_buffer in;
    bool read_running = false;
    std::optional<beast::error_code> read_done;
    // Why the socket can no longer be used. Once set it is never cleared.
    std::optional<std::string> broken;
    std::optional<std::string> pending_ping;
};

// Must run before the WebSocket handshake, because the decorator adds its header to the upgrade
// request. A message over the size limit makes the read fail.
template <class S>
void configure(websocket::stream<S>& ws) {
    ws.read_message_max(kWsMaxMessage);
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, "Vellumora");
    }));
}

}  // namespace

Result<WsFrame> CartesiaSocket::read(std::chrono::milliseconds limit) {
    auto frame = read_for(limit);
    if (!frame) return std::unexpected(frame.error());
    // The outer layer carries failure and the inner one "nothing yet"; here the latter becomes an
    // error too. The pending read survives it, so the caller may try again.
    if (!*frame) return fail(std::string("Cartesia WS read: timed out"));
    return std::move(**frame);
}

Result<std::unique_ptr<CartesiaSocket>> cartesia_ws_connect(std::string_view credential) {
    const bool dev = env_files_enabled();
    std::string base(kBuiltinWsBaseUrl);
    if (dev) {
        if (auto v = cloud::env_text(kCartesiaWsBaseUrlVar)) {
            if (auto n = cloud::normalize_address(*v)) base = *n;
        }
    }
    const auto address = parse_base(base, dev);
    if (!address) return fail(std::string("Cartesia WS connect: unsupported address"));
    const std::string target = address->path + "/tts/websocket" + cartesia_ws_query(credential);
    // The port is named only when it is not the scheme's default: with TLS, port 443 gives "host"
    // and 8443 gives "host:8443".
    const std::string host_header =
        address->host + ((address->port == (address->tls ? "443" : "80")) ? "" : ":" + address->port);

    auto io = std::make_unique<asio::io_context>();
    // Refers to the context itself, which stays in place when the owning pointer moves into the
    // Socket.
    asio::io_context& ctx = *io;
    const auto deadline = std::chrono::steady_clock::now() + kWsConnectLimit;
    // Name, TCP, TLS and upgrade all fall under one limit: each step runs asynchronously on
    // the context for what is left of it, and a step still running at the end is cancelled.
    auto step = [&](auto&& initiate, auto&& cancel) -> beast::error_code {
        beast::error_code result = asio::error::timed_out;
        bool finished = false;
        initiate([&](const beast::error_code& e, auto&&...) {
            result = e;
            finished = true;
        });
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left > std::chrono::steady_clock::duration::zero()) ctx.run_for(left);
        if (!finished) {
            cancel();
            ctx.restart();
            ctx.run();
        }
        ctx.restart();
        return finished ? result : beast::error_code(asio::error::timed_out);
    };

    tcp::resolver resolver(ctx);
    tcp::resolver::results_type endpoints;
    beast::error_code ec = step(
        [&](auto handler) {
            resolver.async_resolve(address->host, address->port,
                                   [&, handler](const beast::error_code& e, tcp::resolver::results_type r) mutable {
                                       // The endpoints are stored before the handler reports
                                       // completion, as the next step uses them.
                                       endpoints = std::move(r);
                                       handler(e);
                                   });
        },
        [&] { resolver.cancel(); });
    if (ec) return fail("Cartesia WS connect: " + describe(ec));

    if (!address->tls) {
        auto sock = std::make_unique<Socket<beast::tcp_stream>>(std::move(io), ctx);
        auto& ws = sock->stream();
        auto cancel = [&] { beast::get_lowest_layer(ws).cancel(); };
        // Tries the resolved endpoints in turn until one accepts.
        ec = step([&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); }, cancel);
        if (ec) return fail("Cartesia WS connect: " + describe(ec));
        configure(ws);
        ec = step([&](auto handler) { ws.async_handshake(host_header, target, handler); }, cancel);
        if (ec) return fail("Cartesia WS connect: " + describe(ec));
        sock->watch_pings();
        return std::unique_ptr<CartesiaSocket>(std::move(sock));
    }

    // May end with this function: OpenSSL's connection object holds its own reference to the
    // underlying context.
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths(ec);
    if (dev) {
        // Adds to the default authorities and does not replace them.
        if (auto ca = cloud::env_text(kTestCaFileVar); ca && !ca->empty()) tls.load_verify_file(*ca, ec);
    }
    tls.set_verify_mode(asio::ssl::verify_peer);
    auto sock = std::make_unique<Socket<beast::ssl_stream<beast::tcp_stream>>>(std::move(io), ctx, tls);
    auto& ws = sock->stream();
    SSL* ssl = ws.next_layer().native_handle();
    // The server name travels in the first TLS message, so it and the host check must be set
    // before the handshake.
    if (!SSL_set_tlsext_host_name(ssl, address->host.c_str()))
        return fail(std::string("Cartesia WS connect: cannot set the server name"));
    // The certificate must name the host.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Peer verification alone accepts a trusted certificate issued for another host; this ties it
    // to the host connected to.
    if (!SSL_set1_host(ssl, address->host.c_str()))
        return fail(std::string("Cartesia WS connect: cannot set the host check"));
    auto cancel = [&] { beast::get_lowest_layer(ws).cancel(); };
    ec = step([&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); }, cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    // TLS has to be up before the upgrade below, whose request line carries the credential.
    ec = step([&](auto handler) { ws.next_layer().async_handshake(asio::ssl::stream_base::client, handler); },
              cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    configure(ws);
    ec = step([&](auto handler) { ws.async_handshake(host_header, target, handler); }, cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    // The callback keeps the Socket's address, which does not change when ownership passes to the
    // caller.
    sock->watch_pings();
    return std::unique_ptr<CartesiaSocket>(std::move(sock));
}

}  // namespace vellumora::tts
