/*
 * Plays prepared WebSocket conversations to a client under test, from one worker thread on a
 * loopback port. A constructor stores the scripts, and for wss the TLS context, before it starts
 * the thread, which then takes connections in turn: serve accepts, session adds TLS if set, and
 * play reads the upgrade request, picks the script and runs its steps. The accessors are called
 * from the test's thread meanwhile, so target, received and upgrades are shared under lock, while
 * pong and stopping are atomic. The destructor stops the loop and joins the thread.
 */
#include "fakes/ws_fake.hpp"

#include "fakes/tls_fakes.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace vellumora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct FakeWsServer::Impl {
    std::vector<std::vector<WsStep>> scripts;
    std::unique_ptr<asio::ssl::context> tls;  // set: wss
    std::size_t upgrades = 0;
    asio::io_context io;
    // Port 0 lets the system pick a free port, which base_url reads back. The acceptor is
    // listening once constructed, so a client may connect before the worker reaches accept. It
    // uses io and so must stay declared after it.
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    mutable std::mutex lock;
    std::string target;
    std::vector<std::string> received;
    std::atomic<bool> pong{false};
    std::atomic<bool> stopping{false};
    std::thread worker;

    void serve() {
        while (!stopping) {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            // stopping is tested again because the destructor's own wake-up connection makes
            // accept succeed.
            if (ec || stopping) return;
            session(std::move(socket));
        }
    }

    void session(tcp::socket socket) {
        if (!tls) {
            play(websocket::stream<tcp::socket>(std::move(socket)));
            return;
        }
        beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls);
        beast::error_code ec;
        stream.handshake(asio::ssl::stream_base::server, ec);
        // A failed handshake never reaches play, so it uses up no script and isn't counted by
        // connections().
        if (!ec) play(websocket::stream<beast::ssl_stream<tcp::socket>>(std::move(stream)));
    }

    template <class Ws>
    void play(Ws ws) {
        beast::error_code ec;
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> req;
        // The request is read here rather than by ws.accept so that its target can be recorded;
        // accept then answers the request already parsed.
        beast::http::read(ws.next_layer(), buffer, req, ec);
        if (ec) return;
        std::vector<WsStep> script;
        {
            std::scoped_lock guard(lock);
            target = std::string(req.target());
            // With two scripts, connections get 0, 1, 1 and so on. The constructors keep scripts
            // non-empty, without which size() - 1 would wrap around.
            script = scripts[std::min(upgrades, scripts.size() - 1)];
            ++upgrades;
        }
        ws.read_message_max(64u << 20);
        // Beast calls this only while a read is in progress, so after a Ping step the pong is
        // noticed once a later step or the final loop reads.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) pong = true;
        });
        ws.accept(req, ec);
        if (ec) return;
        for (const auto& step : script) {
            switch (step.kind) {
                case WsStep::Kind::Text:
                    ws.text(true);
                    ws.write(asio::buffer(step.payload), ec);
                    break;
                case WsStep::Kind::Binary:
                    ws.binary(true);
                    ws.write(asio::buffer(step.payload), ec);
                    break;
                case WsStep::Kind::Ping:
                    ws.ping(websocket::ping_data(step.payload.c_str()), ec);
                    break;
                case WsStep::Kind::Close:
                    ws.close(websocket::close_code::normal, ec);
                    return;
                case WsStep::Kind::Drop:
                    // Cutting the TCP socket beneath WebSocket and TLS leaves the client with no
                    // close frame, unlike Close.
                    beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ec);
                    beast::get_lowest_layer(ws).close(ec);
                    return;
                case WsStep::Kind::Await: {
                    beast::flat_buffer in;
                    ws.read(in, ec);
                    if (ec) return;
                    // Locked only after the message is in, so received() never waits for the
                    // client to send.
                    std::scoped_lock guard(lock);
                    received.push_back(beast::buffers_to_string(in.data()));
                    break;
                }
            }
            if (ec) return;
        }
        // Script done: read until the peer goes.
        while (true) {
            beast::flat_buffer in;
            ws.read(in, ec);
            if (ec) return;
            std::scoped_lock guard(lock);
            received.push_back(beast::buffers_to_string(in.data()));
        }
    }
};

FakeWsServer::FakeWsServer(std::vector<WsStep> script)
    : FakeWsServer(std::vector<std::vector<WsStep>>{std::move(script)}) {}

FakeWsServer::FakeWsServer(std::vector<std::vector<WsStep>> scripts) : impl(std::make_unique<Impl>()) {
    // An empty list becomes one script without steps: the server accepts and just records.
    if (scripts.empty()) scripts.emplace_back();
    impl->scripts = std::move(scripts);
    impl->worker = std::thread([this] { impl->serve(); });
}

FakeWsServer::FakeWsServer(std::vector<std::vector<WsStep>> scripts, const TestCertificates& certs)
    : impl(std::make_unique<Impl>()) {
    if (scripts.empty()) scripts.emplace_back();
    impl->scripts = std::move(scripts);
    impl->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    impl->tls->use_certificate_chain_file(certs.cert_file.string());
    impl->tls->use_private_key_file(certs.key_file.string(), asio::ssl::context::pem);
    impl->worker = std::thread([this] { impl->serve(); });
}

FakeWsServer::~FakeWsServer() {
    impl->stopping = true;
    beast::error_code ec;
    // Wake the accept with a connection of our own, then let a running session end with it.
    tcp::socket wake(impl->io);
    wake.connect(impl->acceptor.local_endpoint(), ec);
    impl->acceptor.close(ec);
    wake.close(ec);
    // join waits for a running session to end, which after the script's last step means the client
    // has to disconnect first.
    impl->worker.join();
}

std::string FakeWsServer::base_url() const {
    const auto port = std::to_string(impl->acceptor.local_endpoint().port());
    return impl->tls ? "wss://localhost:" + port : "ws://127.0.0.1:" + port;
}

std::string FakeWsServer::target() const {
    std::scoped_lock guard(impl->lock);
    return impl->target;
}

std::vector<std::string> FakeWsServer::received() const {
    std::scoped_lock guard(impl->lock);
    return impl->received;
}

bool FakeWsServer::got_pong() const { return impl->pong; }

std::size_t FakeWsServer::connections() const {
    std::scoped_lock guard(impl->lock);
    return impl->upgrades;
}

}  // namespace vellumora::testing
