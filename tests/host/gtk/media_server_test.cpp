// The loopback media server over real HTTP on 127.0.0.1, answering from a real library.

#include "host/gtk/media_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/gtk/media_schemes.hpp"
#include "host/gtk/product.hpp"
#include "media/fixture.hpp"
#include "media/videos.hpp"
#include "schema/open.hpp"

namespace vellumora::gtk {
namespace {

// Makes n bytes that depend on their position: byte 0 is 0, byte 1 is 131, byte 2 is 262 % 251 =
// 11. The i / 4093 term shifts the cycle of 251 as the offset grows, so a chunk that is lost,
// repeated or out of place shows up when bodies are compared.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    return s;
}

// A plain socket to the server, for reading a response as it arrives.
class RawClient {
  public:
    // Both socket options are set before connecting, so they hold from the first byte. The result
    // is kept in a field because gtest's ASSERT macros cannot be used in a constructor; tests
    // check it before they send.
    explicit RawClient(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A server that neither sends nor closes makes a read fail after 10 seconds, so a hang
        // turns into a failed check.
        timeval deadline{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
        // A small receive buffer keeps most of a large body on the server's side of the socket.
        int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd); }
    bool send(const std::string& text) {
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Reads until the headers end; returns them and keeps any body bytes already read.
    std::string headers() {
        // A read may bring any part of the headers, so the search runs over everything received so
        // far. A close or a timeout ends the loop too.
        while (received.find("\r\n\r\n") == std::string::npos) {
            if (!read_some()) break;
        }
        auto end = received.find("\r\n\r\n");
        // Without the blank line the partial text is returned, so that a failing test can print
        // it, and body_bytes stays at 0.
        if (end == std::string::npos) return received;
        std::string head = received.substr(0, end);
        // The 4 is the length of the blank-line mark. With 300 bytes received and headers of 200,
        // 300 - 200 - 4 = 96 bytes already belong to the body.
        body_bytes = received.size() - end - 4;
        return head;
    }
    // Reads until the server closes; false when the read timed out instead.
    bool drain() {
        char buf[65536];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) return true;
            // A server that drops a connection with data outstanding may cause a reset instead of
            // an orderly end, and that counts as closed. A timeout sets another errno and gives
            // false.
            if (n < 0) return errno == ECONNRESET;
            // Adds to what headers() already counted, so the total covers the whole body only when
            // headers() was called first.
            body_bytes += static_cast<std::size_t>(n);
        }
    }
    bool connected = false;
    std::size_t body_bytes = 0;

  private:
    bool read_some() {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        received.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd = -1;
    std::string received;
};

// Runs a server with the real library handler over a library that holds one clip of 1000 known
// bytes. The HTTP client gives up on a read after 10 seconds, so a stuck answer fails its test.
class MediaServerTest : public testing::MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        clip = make_file("clip one.webm", pattern(1000));
        ASSERT_TRUE(media::upsert_video_by_path(pool(), clip.string(), "clip"));
        auto started =
            MediaServer::start(library_media_handler(host->app().states().try_get<AppState>()));
        ASSERT_TRUE(started.has_value()) << started.error().text();
        server = std::move(*started);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(10, 0);
    }
    // Tears down in reverse order: the client lets go of its connection, then the server stops,
    // and only then does the base class clean up, since the handler answers from the state of that
    // class's host.
    void TearDown() override {
        client.reset();
        server.reset();
        MediaTest::TearDown();
    }
    // The request path is the token as the first segment, then the encoded absolute path of the
    // file.
    std::string url_path(const std::filesystem::path& file) const {
        return "/" + server->token() + "/" + testing::percent_encoded(file);
    }

    std::filesystem::path clip;
    std::unique_ptr<MediaServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(MediaServerTest, AddressCarriesAFreshTokenOnLoopback) {
    const std::string& token = server->token();
    ASSERT_EQ(token.size(), 32u);
    for (char c : token) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << token;
    EXPECT_EQ(server->origin(), fmt::format("http://127.0.0.1:{}", server->port()));
    EXPECT_EQ(server->base_url(), server->origin() + "/" + token + "/");
    // The first server is still running, so the second needs a port of its own. Its handler is
    // only a placeholder, as nothing is requested from it.
    auto other =
        MediaServer::start([](const media::MediaRequest&) { return media::MediaAnswer{}; });
    ASSERT_TRUE(other.has_value());
    EXPECT_NE((*other)->token(), token);
    EXPECT_NE((*other)->port(), server->port());
}

TEST_F(MediaServerTest, ServesLibraryFilesWithTheToken) {
    auto whole = client->Get(url_path(clip));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, pattern(1000));
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/webm");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole->get_header_value("Content-Length"), "1000");

    // Both ends of a byte range are inclusive: 100-199 is 100 bytes, which matches substr(100,
    // 100).
    auto part = client->Get(url_path(clip), {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, pattern(1000).substr(100, 100));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-199/1000");

    // The last byte of the clip is at offset 999, so a range starting at 1000 has nothing to send.
    // The 416 answer still tells the real size, with "*" in place of the range.
    auto beyond = client->Get(url_path(clip), {{"Range", "bytes=1000-"}});
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 416);
    EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */1000");

    // The page's own "/" form of the path, not percent-encoded, names the same file.
    auto plain =
        client->Get("/" + server->token() + "/" + clip.parent_path().string() + "/clip%20one.webm");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);

    // HEAD has to announce the same length as GET while sending no body.
    auto head = client->Head(url_path(clip));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "1000");
    EXPECT_TRUE(head->body.empty());
}

TEST_F(MediaServerTest, RefusesRequestsWithoutTheToken) {
    const std::string file = "/" + testing::percent_encoded(clip);
    std::string wrong = server->token();
    // Changes one character and keeps the length, so only a comparison of the whole token catches
    // it.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // Covers no token, an empty path, a token with one wrong character, one that is a character
    // too long and one cut to 31. The last two would pass if only a common prefix were compared.
    // The file part already begins with "/".
    const std::string paths[] = {
        file,
        "/",
        "/" + wrong + file,
        "/" + server->token() + "x" + file,
        "/" + server->token().substr(0, 31) + file,
    };
    for (const auto& p : paths) {
        auto r = client->Get(p);
        ASSERT_TRUE(r) << p;
        EXPECT_EQ(r->status, 403) << p;
        EXPECT_EQ(r->body, "Forbidden") << p;
    }
    // The token and file are valid here, so the 405 is about the method alone.
    auto post = client->Post(url_path(clip), "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

TEST_F(MediaServerTest, AnswersUnknownAndForeignFiles) {
    const auto stranger = make_file("stranger.webm", "x");
    // A path with no file behind it, or no path after the token, is 404. A file that exists but is
    // not in the library is 403, and the program's own database is among those.
    const std::pair<std::string, int> cases[] = {
        {url_path(media_dir / "missing.webm"), 404}, {"/" + server->token(), 404},
        {"/" + server->token() + "/", 404},          {url_path(stranger), 403},
        {url_path(schema::database_path()), 403},
    };
    for (const auto& [path, status] : cases) {
        auto r = client->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, status) << path;
    }
}

TEST_F(MediaServerTest, StreamsLargeFilesInChunks) {
    // The extra 17 bytes make the size odd, so the last chunk is a short one for any even chunk
    // size.
    const std::string big = pattern(5 * 1024 * 1024 + 17);
    const auto film = make_file("film.mkv", big);
    ASSERT_TRUE(media::upsert_video_by_path(pool(), film.string(), "film"));
    auto whole = client->Get(url_path(film));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), big.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary text.
    EXPECT_TRUE(whole->body == big);
    // A range that crosses chunk borders.
    auto part = client->Get(url_path(film), {{"Range", "bytes=262000-1048999"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    // The range runs from just below 256 KiB (262,144) to just above 1 MiB (1,048,576), 787,000
    // bytes in all; the + 1 is there because the end is inclusive.
    EXPECT_TRUE(part->body == big.substr(262000, 1048999 - 262000 + 1));
}

TEST_F(MediaServerTest, CutsTheConnectionWhenTheFileShrinksMidway) {
    const auto film = make_file("shrinks.webm", "");
    // Growing an empty file gives it the full length of 67,108,864 bytes without writing any data.
    std::filesystem::resize_file(film, 64ull * 1024 * 1024);
    ASSERT_TRUE(media::upsert_video_by_path(pool(), film.string(), "film"));
    RawClient raw(server->port());
    ASSERT_TRUE(raw.connected);
    ASSERT_TRUE(raw.send("GET " + url_path(film) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The headers must be read before the file is cut: only then has the server promised the full
    // length, while the small receive buffer holds back most of the body.
    const std::string head = raw.headers();
    EXPECT_NE(head.find("Content-Length: 67108864"), std::string::npos) << head;
    std::filesystem::resize_file(film, 1024 * 1024);
    // The peer sees the connection end short of the promised length, instead of waiting.
    EXPECT_TRUE(raw.drain());
    EXPECT_LT(raw.body_bytes, 64ull * 1024 * 1024);
}

TEST_F(MediaServerTest, StopsWithATransferInFlight) {
    const auto film = make_file("long.webm", "");
    std::filesystem::resize_file(film, 64ull * 1024 * 1024);
    ASSERT_TRUE(media::upsert_video_by_path(pool(), film.string(), "film"));
    RawClient raw(server->port());
    ASSERT_TRUE(raw.connected);
    ASSERT_TRUE(raw.send("GET " + url_path(film) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_NE(raw.headers().find("200"), std::string::npos);
    // Only the headers and perhaps the first body bytes have been read, so the transfer cannot
    // have finished. Destroying the server must return all the same, and the client must then see
    // its connection end.
    server.reset();
    EXPECT_TRUE(raw.drain());
    EXPECT_LT(raw.body_bytes, 64ull * 1024 * 1024);
}

TEST(MediaPagePolicy, TheServersOriginJoinsMediaSrc) {
    const std::string policy = release_policy("https://account.example");
    const std::string with = policy_with_media_source(policy, "http://127.0.0.1:4242");
    // The origin goes at the end of the media-src list, before the semicolon that starts the next
    // directive.
    EXPECT_NE(with.find("; media-src 'self' data: blob: localvideo: http://localvideo.localhost "
                        "http://127.0.0.1:4242; font-src"),
              std::string::npos)
        << with;
    // The result is longer by exactly one space and the origin, so the rest of the policy was
    // neither dropped nor doubled.
    EXPECT_EQ(with.size(), policy.size() + std::string(" http://127.0.0.1:4242").size());
    EXPECT_EQ(policy_with_media_source(policy, ""), policy);
    // A policy without a media-src directive comes back as it was; none is added.
    EXPECT_EQ(policy_with_media_source("default-src 'self'", "http://127.0.0.1:1"),
              "default-src 'self'");
    // The directive may be the last one, with no sources and no semicolon after it.
    EXPECT_EQ(policy_with_media_source("img-src x; media-src", "http://127.0.0.1:1"),
              "img-src x; media-src http://127.0.0.1:1");
}

}  // namespace
}  // namespace vellumora::gtk
