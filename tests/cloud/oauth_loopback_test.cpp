// The loopback sign-in listener: real HTTP requests over 127.0.0.1, the one event per listener,
// the timeouts, and the decoding of the redirect's query.

#include "cloud/oauth_loopback.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/json.hpp"
#include "host/setup.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::cloud {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Drives the sign-in listener over real sockets and compares both of its outputs: the page sent to
// the browser and the oauth-callback event recorded by the host. A test starts a listener, sends
// it a request or stays silent, then waits for the event, because the listener works in the
// background. Every connection that talk() makes expects this exact text, whatever the request
// held. The Content-Length of 192 is the byte count of the page, so a change to its wording must
// change that number as well.
constexpr std::string_view kReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 192\r\n"
    "Connection: close\r\n\r\n<!doctype html><html><body "
    "style=\"font-family:system-ui,sans-serif;padding:48px;text-align:center\"><h2>Sign-in "
    "complete</h2><p>You can close this tab and return to Vellumora.</p></body></html>";

bool port_open(std::uint16_t port) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    // The error_code overload turns a refused connection into false instead of an exception, which
    // lets callers poll until a port closes.
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return !ec;
}

// Sends `request` (when given) and returns everything the listener answers.
std::string talk(std::uint16_t port, std::optional<std::string> request) {
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    if (request) asio::write(s, asio::buffer(*request));
    std::string reply;
    boost::system::error_code ec;
    // Reads until the listener closes the connection, which is how the reply ends. That end
    // arrives as an error code, so it is taken in and ignored; a listener that kept the connection
    // open would block the test here.
    asio::read(s, asio::dynamic_buffer(reply), ec);
    return reply;
}

class OauthLoopbackTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host::HostOptions opts;
        // callbacks() reads the host's recorded events, so recording has to be switched on before
        // the host is built.
        opts.record_events = true;
        host = std::make_unique<host::Host>(std::move(opts));
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        // Listeners run against the host's app, so they are stopped while it still exists, before
        // shutdown and reset.
        EXPECT_TRUE(oauth_stop_listeners(host->app()));
        host->shutdown();
        host.reset();
        TempHomeTest::TearDown();
    }
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (const auto& e : host->events()) {
            if (e.event == "oauth-callback") out.push_back(e.payload_json);
        }
        return out;
    }
    // Waits for at least n events rather than exactly n, so a surplus event ends the wait and is
    // then caught by the comparison of the whole list.
    bool callbacks_reach(std::size_t n) {
        return testing::wait_until([&] { return callbacks().size() >= n; });
    }
    // Asks for a listener and returns the port it got. A failure is recorded and gives port 0, but
    // the test goes on, because EXPECT does not stop it.
    std::uint16_t listen(LoopbackTiming timing = {}) {
        auto port = oauth_listen(host->app(), timing);
        EXPECT_TRUE(port) << port.error().text();
        return port ? *port : 0;
    }
    std::unique_ptr<host::Host> host;
};

TEST_F(OauthLoopbackTest, CommandAnswersPortAndRedirectDeliversTheCode) {
    const auto out = host->call("oauth_start_loopback", Json::object());
    ASSERT_TRUE(out.ok) << out.body;
    const int port = std::stoi(out.body);
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/?code=abc&state=xyz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<h2>Sign-in complete</h2>"), std::string::npos);

    ASSERT_TRUE(callbacks_reach(1));
    // The payload carries just code and error. The state parameter of the redirect is not passed
    // on.
    EXPECT_EQ(callbacks(), std::vector<std::string>{R"({"code":"abc","error":null})"});
    // The port may close slightly after the event is recorded, so this polls instead of checking
    // once.
    EXPECT_TRUE(testing::wait_until([&] { return !port_open(static_cast<std::uint16_t>(port)); }));
}

TEST_F(OauthLoopbackTest, EachRequestGetsTheSamePageAndItsOwnPayload) {
    struct Case {
        std::string request;
        std::string payload;
    } cases[] = {
        {"GET /?error=access_denied&error_description=User+denied HTTP/1.1\r\nHost: x\r\n\r\n",
         R"({"code":null,"error":"access_denied"})"},
        {"GET /?code=abc%20d&state=x HTTP/1.1\r\n\r\n", R"({"code":"abc d","error":null})"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", R"({"code":null,"error":null})"},
        {"GET /?code=%e2%82%ac", R"({"code":"€","error":null})"},
        {"GET\r\n\r\n", R"({"code":null,"error":null})"},
        {"GET /?code=\xff\xfe HTTP/1.1\r\n\r\n", R"({"code":"��","error":null})"},
    };
    // All cases share one host and its event list grows, so each round waits for one more event
    // and compares the last.
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto port = listen();
        EXPECT_EQ(talk(port, c.request), kReply);
        ASSERT_TRUE(callbacks_reach(++n));
        EXPECT_EQ(callbacks().back(), c.payload);
    }
}

TEST_F(OauthLoopbackTest, SilentConnectionGivesAnEmptyPayloadAfterTheReadTimeout) {
    LoopbackTiming timing;
    // Shortened so that the silent connection is given up quickly. The client still gets the page,
    // and the event has a null error, unlike the "timeout" of a listener nobody connects to.
    timing.read_timeout = 50ms;
    const auto port = listen(timing);
    EXPECT_EQ(talk(port, std::nullopt), kReply);
    ASSERT_TRUE(callbacks_reach(1));
    EXPECT_EQ(callbacks(), std::vector<std::string>{R"({"code":null,"error":null})"});
}

TEST_F(OauthLoopbackTest, NoConnectionWithinItsLifeGivesTimeoutAndClosesThePort) {
    LoopbackTiming timing;
    // The whole life of the listener is 30 ms, and the pause between accept attempts is kept well
    // below it so that the end is noticed promptly.
    timing.life = 30ms;
    timing.accept_pause = 5ms;
    const auto port = listen(timing);
    ASSERT_TRUE(callbacks_reach(1));
    EXPECT_EQ(callbacks(), std::vector<std::string>{R"({"code":null,"error":"timeout"})"});
    EXPECT_FALSE(port_open(port));
}

TEST_F(OauthLoopbackTest, NewerListenerEndsTheOlderOneWithoutAnEvent) {
    LoopbackTiming timing;
    timing.accept_pause = 5ms;
    const auto older = listen(timing);
    const auto newer = listen(timing);
    EXPECT_NE(older, newer);
    EXPECT_TRUE(testing::wait_until([&] { return !port_open(older); }));
    EXPECT_EQ(talk(newer, "GET /?code=new HTTP/1.1\r\n\r\n"), kReply);
    ASSERT_TRUE(callbacks_reach(1));
    // Stopping the listeners before comparing means the list would also show an event that the
    // older one sent late.
    EXPECT_TRUE(oauth_stop_listeners(host->app()));
    EXPECT_EQ(callbacks(), std::vector<std::string>{R"({"code":"new","error":null})"});
}

TEST(OauthCallbackQuery, DecodesCodeAndError) {
    struct Case {
        std::string target;
        std::optional<std::string> code, error;
    } cases[] = {
        {"/?code=a%2Bb+c", "a+b c", std::nullopt},
        {"/?code=%41%4a%zz", "AJ%zz", std::nullopt},
        {"/?code=%e2%82%ac", "€", std::nullopt},
        {"/?code=%ff", "\xEF\xBF\xBD", std::nullopt},
        {"/?code=%4", "%4", std::nullopt},
        {"/?code=%é1", "%é1", std::nullopt},
        {"/?code=1&code=2", "2", std::nullopt},
        {"/?code", "", std::nullopt},
        {"/?state=x&error=e%20r&error_description=d", std::nullopt, "e r"},
        {"/?Code=x&%63ode=y", std::nullopt, std::nullopt},
        {"/callback", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(parse_callback_query(c.target), (OauthCallback{c.code, c.error}));
    }
    OrderedJson j;
    to_json(j, OauthCallback{std::nullopt, "timeout"});
    EXPECT_EQ(*dump_compact(j), R"({"code":null,"error":"timeout"})");
}

}  // namespace
}  // namespace vellumora::cloud
