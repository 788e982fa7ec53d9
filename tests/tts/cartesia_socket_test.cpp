// The cloud voice's socket against a scripted WebSocket peer on loopback: the address and its
// query, text and binary frames, pings, a close, a dropped connection and an oversized message;
// and the same over TLS, where the peer's certificate is checked.

#include "tts/cartesia_socket.hpp"

#include <gtest/gtest.h>

#include "fakes/tls_fakes.hpp"
#include "fakes/ws_fake.hpp"
#include "support/temp_home.hpp"

namespace vellumora::tts {
namespace {

using vellumora::testing::FakeWsServer;
using vellumora::testing::ScopedEnv;
using Kind = vellumora::testing::WsStep::Kind;

TEST(CartesiaSocket, ConnectsWithTheEncodedCredentialAndExchangesFrames) {
    // The peer plays its steps in order. Await holds it until a message arrives, so nothing is
    // sent before "hello".
    FakeWsServer peer({{Kind::Await}, {Kind::Text, R"({"type":"done"})"}, {Kind::Binary, std::string(8, '\0')},
                       {Kind::Ping, "hb"}, {Kind::Text, "after ping"}, {Kind::Close}});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto socket = cartesia_ws_connect("a&b");
    ASSERT_TRUE(socket) << socket.error().text();
    // The key travels in the query, so its & must be escaped as %26; left bare it would end the
    // key at "a" and begin another parameter.
    EXPECT_EQ(peer.target(), "/tts/websocket?api_key=a%26b&cartesia_version=2026-03-01");
    ASSERT_TRUE((*socket)->send_text("hello"));
    auto frame = (*socket)->read();
    ASSERT_TRUE(frame) << frame.error().text();
    // std::get throws when the frame is of another kind, so each of these lines checks the kind as
    // well as the content.
    EXPECT_EQ(std::get<WsText>(*frame).text, R"({"type":"done"})");
    frame = (*socket)->read();
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<WsBinary>(*frame).bytes.size(), 8u);
    frame = (*socket)->read();
    ASSERT_TRUE(frame);
    // The ping surfaces after the read that met it; the pong went out on its own.
    if (std::holds_alternative<WsText>(*frame)) {
        EXPECT_EQ(std::get<WsText>(*frame).text, "after ping");
        frame = (*socket)->read();
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::get<WsPing>(*frame).payload, "hb");
    } else {
        EXPECT_EQ(std::get<WsPing>(*frame).payload, "hb");
    }
    // The pong is not counted among the received messages, so "hello" stands alone.
    EXPECT_EQ(peer.received(), std::vector<std::string>{"hello"});
    // How many reads remain depends on the order above. If the ping came first, "after ping" is
    // still waiting and the second read meets the close; if the text came first, the first read
    // already does.
    for (int i = 0; i < 2; ++i) {
        frame = (*socket)->read();
        if (!frame) break;
    }
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().text(), "Cartesia WS closed by server");
}

TEST(CartesiaSocket, ADroppedConnectionAndAnOversizedMessageAreReadErrors) {
    {
        // The connection ends without a close frame, which must read differently from the orderly
        // close in the test above. The block ends this peer and its address override before the
        // next peer starts.
        FakeWsServer peer({{Kind::Drop}});
        ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
        auto socket = cartesia_ws_connect("k");
        ASSERT_TRUE(socket) << socket.error().text();
        EXPECT_EQ((*socket)->read().error().text(), "Cartesia WS closed unexpectedly");
    }
    // One byte past the limit, the smallest message that has to be refused.
    FakeWsServer peer({{Kind::Text, std::string(kWsMaxMessage + 1, 'x')}});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto socket = cartesia_ws_connect("k");
    ASSERT_TRUE(socket);
    const auto read = (*socket)->read();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().text().starts_with("Cartesia WS read: ")) << read.error().text();
}

TEST(CartesiaSocket, ASilentServerEndsTheReadWithinItsLimitAndAShortWaitLosesNothing) {
    using namespace std::chrono_literals;
    // The server answers the first message only after a pause longer than the short waits.
    FakeWsServer peer({{Kind::Await}, {Kind::Text, R"({"type":"chunk"})"}});
    // The peer stays silent until it receives a message, so both waits below are sure to run out,
    // however fast the machine is.
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto socket = cartesia_ws_connect("k");
    ASSERT_TRUE(socket) << socket.error().text();

    auto began = std::chrono::steady_clock::now();
    const auto silent = (*socket)->read(200ms);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().text(), "Cartesia WS read: timed out");
    // The lower bound shows that the read really waited; the upper one is wide so that a busy
    // machine does not fail the test.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);

    // A read that ran out stays pending: sending still works and the answer arrives whole.
    auto none = (*socket)->read_for(20ms);
    ASSERT_TRUE(none);
    // Two layers: the outer result says the socket is still well, the inner one is empty because
    // no frame came. The read with a limit above reports the same silence as an error instead.
    EXPECT_FALSE(*none);
    // This message releases the peer's answer, and shows that neither expired wait closed the
    // connection.
    ASSERT_TRUE((*socket)->send_text("go"));
    auto frame = (*socket)->read(5s);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(std::get<WsText>(*frame).text, R"({"type":"chunk"})");
    ASSERT_TRUE((*socket)->ping());
    (*socket)->close();
    // Sending on a closed socket returns an error.
    EXPECT_FALSE((*socket)->send_text("after close"));
}

TEST(CartesiaSocket, OverTlsTheCertificateIsCheckedAndFramesFlowAsOverPlainSockets) {
    using namespace std::chrono_literals;
    // The certificate files live in this folder. It is declared before the peer, so it is removed
    // only after the peer is gone.
    testing::TempDir dir;
    const auto certs = testing::TestCertificates::create(dir.path());
    ASSERT_TRUE(certs.error.empty()) << certs.error;
    // The outer list holds a single script. The refused attempt must not use it up, since the
    // second connection plays it.
    FakeWsServer peer(
        std::vector<std::vector<testing::WsStep>>{{{Kind::Await},
                                                   {Kind::Binary, std::string(8, '\0')},
                                                   {Kind::Text, R"({"type":"done"})"}}},
        certs);
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    // A certificate no trusted authority issued is refused before anything is sent.
    const auto untrusted = cartesia_ws_connect("canary-secret");
    // The test's own authority has not been named yet, so the handshake has to fail.
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().text().starts_with("Cartesia WS connect: "))
        << untrusted.error().text();
    // The credential is part of the address, so an error that quoted the address would show it.
    EXPECT_EQ(untrusted.error().text().find("canary"), std::string::npos);
    // The handshake ended before the WebSocket request, so the peer never saw the query with the
    // key.
    EXPECT_EQ(peer.connections(), 0u);

    // Set only after the refused attempt. The next connect in the same process already honours it.
    ScopedEnv ca("VELLUMORA_TEST_CA_FILE", certs.ca_file.string());
    auto socket = cartesia_ws_connect("a&b");
    ASSERT_TRUE(socket) << socket.error().text();
    EXPECT_EQ(peer.target(), "/tts/websocket?api_key=a%26b&cartesia_version=2026-03-01");
    ASSERT_TRUE((*socket)->send_text("hello"));
    // The peer awaits "hello" first, then sends the binary frame ahead of the text, and both must
    // arrive in that order.
    auto frame = (*socket)->read(5s);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(std::get<WsBinary>(*frame).bytes.size(), 8u);
    frame = (*socket)->read(5s);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(std::get<WsText>(*frame).text, R"({"type":"done"})");
    ASSERT_TRUE((*socket)->ping());
    (*socket)->close();
    EXPECT_EQ(peer.received(), std::vector<std::string>{"hello"});
}

TEST(CartesiaSocket, ConnectFailuresNeverShowTheCredential) {
    // Nothing is expected to listen on port 1 of loopback, so the connection is refused without
    // leaving the machine.
    ScopedEnv base("CARTESIA_WS_BASE_URL", "ws://127.0.0.1:1");
    const auto refused = cartesia_ws_connect("canary-secret");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("Cartesia WS connect: ")) << refused.error().text();
    EXPECT_EQ(refused.error().text().find("canary"), std::string::npos);
    // Host and port stay the same and only the scheme changes, so the different error comes from
    // the scheme. The whole text is compared, which also shows that it does not quote the address.
    ScopedEnv http("CARTESIA_WS_BASE_URL", "http://127.0.0.1:1");
    EXPECT_EQ(cartesia_ws_connect("k").error().text(), "Cartesia WS connect: unsupported address");
}

}  // namespace
}  // namespace vellumora::tts
