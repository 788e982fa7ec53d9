// The HTTP client: an abort that ends a stalled transfer at once, pinned addresses, redirects
// handed back instead of followed, response headers, streamed bodies and body limits.

#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/http_fake.hpp"
#include "support/wait.hpp"

namespace vellumora {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Reply;

TEST(HttpClient, ASignalEndsAStalledTransferAtOnce) {
    FakeHttpServer server;
    server.on("GET", "/stall", Reply{.chunks = {"first", "second"}, .chunk_delay = 30s});
    HttpRequest req;
    req.url = server.base_url() + "/stall";
    // Zero sets no total limit, so only the signal can end the transfer before the 30 s pause is
    // over.
    req.timeouts.total = 0ms;
    req.signal = std::make_shared<AbortSignal>();
    std::string body;
    req.on_body = [&](std::string_view chunk) {
        body += chunk;
        return true;
    };
    // Waits until the server has the request, then 200 ms more so that the headers and "first" get
    // through. A signal raised earlier could give the error checked at the end of this test
    // instead of a reply.
    std::thread raiser([&] {
        ASSERT_TRUE(testing::wait_until([&] { return server.requests().size() == 1; }));
        std::this_thread::sleep_for(200ms);
        req.signal->raise();
    });
    const auto start = std::chrono::steady_clock::now();
    auto reply = http_send(req);
    const auto took = std::chrono::steady_clock::now() - start;
    raiser.join();
    ASSERT_TRUE(reply) << reply.error().text();
    // Once a reply has begun, an abort is a flag on a successful result, and the chunks already
    // delivered stay delivered.
    EXPECT_TRUE(reply->aborted);
    EXPECT_EQ(body, "first");
    EXPECT_LT(took, 10s);  // the stall lasts 30 s

    // Raised before anything arrived: no status, the aborted code.
    FakeHttpServer slow;
    slow.on("GET", "/", Reply{.body = "late", .delay = 30s});
    HttpRequest early;
    early.url = slow.base_url() + "/";
    // The abort can also be a function the client asks during the transfer; it turns true once the
    // server has seen the request.
    early.abort = [&] { return slow.requests().size() == 1; };
    auto none = http_send(early);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), kHttpAborted);
}

TEST(HttpClient, PinsRedirectsAndHeaders) {
    FakeHttpServer server;
    server.on("GET", "/moved", Reply{.status = 302, .headers = {{"Location", "/there"}, {"X-Thing", " v "}}});
    HttpRequest req;
    // Names under .invalid never resolve in DNS, so only the pin below, written as
    // host:port:address, can lead to the server.
    req.url = "http://pinned.invalid:" + std::to_string(server.port()) + "/moved";
    req.resolve = {"pinned.invalid:" + std::to_string(server.port()) + ":127.0.0.1"};
    auto reply = http_send(req);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, 302);
    // The relative Location comes back as a full URL on the pinned host.
    EXPECT_EQ(reply->redirect_url, "http://pinned.invalid:" + std::to_string(server.port()) + "/there");
    EXPECT_EQ(reply->header("x-thing"), "v");
    EXPECT_EQ(server.count("GET", "/there"), 0u);

    // Without the pin the same request fails, so a pin holds only for the request that carries it.
    req.resolve.clear();
    auto unpinned = http_send(req);
    ASSERT_FALSE(unpinned);
    EXPECT_EQ(unpinned.error().code(), kHttpConnectFailed);

    HttpRequest bad;
    bad.url = server.base_url() + "/";
    // The line break would start a second header. The request is refused before sending, so the
    // server's count stays at the one from /moved.
    bad.headers = {"X-Key: a\r\nInjected: yes"};
    EXPECT_EQ(http_send(bad).error().text(), "invalid header value");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, StreamedBodiesAndLimits) {
    FakeHttpServer server;
    server.on("GET", "/ok", Reply{.body = std::string(100'000, 'x')});
    server.on("GET", "/err", Reply{.status = 500, .body = "oops"});

    HttpRequest req;
    req.url = server.base_url() + "/ok";
    std::size_t seen = 0;
    req.on_headers = [&](int status, const auto& headers) {
        EXPECT_EQ(status, 200);
        EXPECT_FALSE(headers.empty());
        return true;
    };
    // Returning false stops the transfer. Chunks are counted whole, so seen may pass 50,000 before
    // that.
    req.on_body = [&](std::string_view chunk) {
        seen += chunk.size();
        return seen < 50'000;
    };
    auto stopped = http_send(req);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->stopped);
    EXPECT_FALSE(stopped->body_error);
    EXPECT_TRUE(stopped->body.empty());
    EXPECT_GE(seen, 50'000u);

    // An error reply's body is collected, not streamed.
    req.url = server.base_url() + "/err";
    // The old callback expects status 200 and would fail on this 500; on_body stays set to show
    // that it is not called.
    req.on_headers = nullptr;
    seen = 0;
    auto error = http_send(req);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body, "oops");
    EXPECT_EQ(seen, 0u);

    HttpRequest capped;
    capped.url = server.base_url() + "/ok";
    // The body has 100,000 bytes. By default, passing the limit sets body_error on the reply; with
    // Truncate the first 1000 bytes are kept and no error is set.
    capped.max_body_bytes = 1000;
    auto failed = http_send(capped);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->body_error, "body exceeds 1000 bytes");
    capped.over_limit = OverLimit::Truncate;
    auto cut = http_send(capped);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->body, std::string(1000, 'x'));
    EXPECT_FALSE(cut->body_error);
}

}  // namespace
}  // namespace vellumora
