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

template <class Stream>
class Socket final : public CartesiaSocket {
  public:
    template <class... A>
    explicit Socket(std::unique_ptr<asio::io_context> io, A&&... args)
        : io(std::move(io)), ws(std::forward<A>(args)...) {}

    websocket::stream<Stream>& stream() { return ws; }

    Result<void> send_text(std::string_view text) override {
        beast::error_code ec;
        ws.text(true);
        ws.write(asio::buffer(text.data(), text.size()), ec);
        if (ec) return fail("Cartesia WS push: " + describe(ec));
        return {};
    }

    Result<WsFrame> read() override {
        if (pending_ping) {
            WsPing p{std::move(*pending_ping)};
            pending_ping.reset();
            return WsFrame{std::move(p)};
        }
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
        if (ec == websocket::error::closed) return fail(std::string("Cartesia WS closed by server"));
        if (ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
            ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset)
            return fail(std::string("Cartesia WS closed unexpectedly"));
        if (ec) return fail("Cartesia WS read: " + describe(ec));
        std::string data = beast::buffers_to_string(buffer.data());
        if (ws.got_text()) return WsFrame{WsText{std::move(data)}};
        return WsFrame{WsBinary{std::move(data)}};
    }

    Result<void> ping() override {
        beast::error_code ec;
        ws.ping({}, ec);
        if (ec) return fail("Cartesia WS ping: " + describe(ec));
        return {};
    }

    void close() override {
        beast::error_code ec;
        ws.close(websocket::close_code::normal, ec);
    }

    void watch_pings() {
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping) pending_ping = std::string(payload);
        });
    }

  private:
    std::unique_ptr<asio::io_context> io;
    websocket::stream<Stream> ws;
    std::optional<std::string> pending_ping;
};

template <class S>
void configure(websocket::stream<S>& ws) {
    ws.read_message_max(kWsMaxMessage);
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, "Vellumora");
    }));
}

}  // namespace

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
    const std::string host_header =
        address->host + ((address->port == (address->tls ? "443" : "80")) ? "" : ":" + address->port);

    auto io = std::make_unique<asio::io_context>();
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
        ec = step([&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); }, cancel);
        if (ec) return fail("Cartesia WS connect: " + describe(ec));
        configure(ws);
        ec = step([&](auto handler) { ws.async_handshake(host_header, target, handler); }, cancel);
        if (ec) return fail("Cartesia WS connect: " + describe(ec));
        sock->watch_pings();
        return std::unique_ptr<CartesiaSocket>(std::move(sock));
    }

    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths(ec);
    if (dev) {
        if (auto ca = cloud::env_text(kTestCaFileVar); ca && !ca->empty()) tls.load_verify_file(*ca, ec);
    }
    tls.set_verify_mode(asio::ssl::verify_peer);
    auto sock = std::make_unique<Socket<beast::ssl_stream<beast::tcp_stream>>>(std::move(io), ctx, tls);
    auto& ws = sock->stream();
    SSL* ssl = ws.next_layer().native_handle();
    if (!SSL_set_tlsext_host_name(ssl, address->host.c_str()))
        return fail(std::string("Cartesia WS connect: cannot set the server name"));
    // The certificate must name the host.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (!SSL_set1_host(ssl, address->host.c_str()))
        return fail(std::string("Cartesia WS connect: cannot set the host check"));
    auto cancel = [&] { beast::get_lowest_layer(ws).cancel(); };
    ec = step([&](auto handler) { beast::get_lowest_layer(ws).async_connect(endpoints, handler); }, cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    ec = step([&](auto handler) { ws.next_layer().async_handshake(asio::ssl::stream_base::client, handler); },
              cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    configure(ws);
    ec = step([&](auto handler) { ws.async_handshake(host_header, target, handler); }, cancel);
    if (ec) return fail("Cartesia WS connect: " + describe(ec));
    sock->watch_pings();
    return std::unique_ptr<CartesiaSocket>(std::move(sock));
}

}  // namespace vellumora::tts
