#include "fakes/http_fake.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using vellumora::testing::FakeHttpServer;
using vellumora::testing::RecordedRequest;
using vellumora::testing::Reply;

// Clients announce compression; the fake must still send replies exactly as scripted.
const httplib::Headers kAcceptsCompression{{"Accept-Encoding", "gzip, br"}};

TEST(FakeHttpServer, ScriptedReplyReachesClientAsScripted) {
    FakeHttpServer fake;
    fake.on(
        "GET", "/v1/thing",
        Reply{.status = 201,
              .body = R"({"id":7,"text":"some text long enough to be worth compressing"})",
              .headers = {{"X-Request-Id", "r-1"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}});
    httplib::Client client(fake.base_url());

    auto res = client.Get("/v1/thing", kAcceptsCompression);

    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, R"({"id":7,"text":"some text long enough to be worth compressing"})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->get_header_value("X-Request-Id"), "r-1");
    EXPECT_EQ(res->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
}

TEST(FakeHttpServer, RecordsWhatTheClientSent) {
    FakeHttpServer fake;
    fake.on("POST", "/v1/items", Reply{.body = "{}"});
    httplib::Client client(fake.base_url());

    auto res = client.Post("/v1/items?limit=5&q=a%20b", {{"X-Api-Key", "Key-1"}}, R"({"a":1})",
                           "application/json");

    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << "the query must not take part in matching";
    ASSERT_TRUE(fake.wait_for_requests(1));
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const RecordedRequest& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/items");
    EXPECT_EQ(r.query, "limit=5&q=a%20b");
    EXPECT_EQ(r.body, R"({"a":1})");
    EXPECT_EQ(r.header("x-api-key"), "Key-1");
    EXPECT_EQ(r.header("content-type"), "application/json");
    for (const auto& [name, value] : r.headers) {
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
        EXPECT_NE(name, "remote_addr") << "httplib's own additions are not client headers";
    }
    EXPECT_EQ(fake.count("POST", "/v1/items"), 1u);
}

TEST(FakeHttpServer, RecordsHeadersAndBodiesHttplibWouldInterpret) {
    FakeHttpServer fake;
    httplib::Client client(fake.base_url());
    httplib::MultipartFormDataItems parts{{"file", "clip bytes", "clip.wav", "audio/wav"}};

    auto upload = client.Post("/upload", parts);
    auto ranged = client.Get("/media", {{"Range", "bytes=2-4"}, {"Accept-Encoding", "gzip"}});

    ASSERT_TRUE(upload && ranged);
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].header("content-type").starts_with("multipart/form-data; boundary="));
    EXPECT_NE(reqs[0].body.find("filename=\"clip.wav\""), std::string::npos) << reqs[0].body;
    EXPECT_NE(reqs[0].body.find("clip bytes"), std::string::npos);
    EXPECT_EQ(reqs[1].header("range"), "bytes=2-4");
    EXPECT_EQ(reqs[1].header("accept-encoding"), "gzip");
    EXPECT_EQ(ranged->status, 404) << "a Range request must not change the scripted reply";
    EXPECT_EQ(ranged->body, "no route");
}

TEST(FakeHttpServer, UnmatchedRequestsGet404AndAreRecorded) {
    FakeHttpServer fake;
    fake.on("GET", "/a", Reply{.body = "a"});
    httplib::Client client(fake.base_url());

    auto other_path = client.Get("/b");
    auto other_method = client.Delete("/a");

    ASSERT_TRUE(other_path && other_method);
    for (const auto& res : {other_path.value(), other_method.value()}) {
        EXPECT_EQ(res.status, 404);
        EXPECT_EQ(res.body, "no route");
    }
    EXPECT_EQ(fake.count("GET", "/b"), 1u);
    EXPECT_EQ(fake.count("DELETE", "/a"), 1u);
    EXPECT_EQ(fake.count("GET", "/a"), 0u);
}

TEST(FakeHttpServer, SequenceAnswersInOrderThenRepeatsTheLast) {
    FakeHttpServer fake;
    fake.on_sequence("GET", "/retry",
                     {Reply{.status = 503}, Reply{.status = 429}, Reply{.body = "done"}});
    httplib::Client client(fake.base_url());

    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        auto res = client.Get("/retry");
        ASSERT_TRUE(res);
        statuses.push_back(res->status);
        if (res->status == 200) {
            EXPECT_EQ(res->body, "done");
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 429, 200, 200}));

    // Scripting the route again starts over.
    fake.on_sequence("GET", "/retry", {Reply{.status = 500}, Reply{.status = 204}});
    EXPECT_EQ(client.Get("/retry")->status, 500);
    EXPECT_EQ(client.Get("/retry")->status, 204);
}

TEST(FakeHttpServer, HandlerAnswersFromTheRequest) {
    FakeHttpServer fake;
    fake.on("POST", "/echo", [&fake](const RecordedRequest& r) {
        // Handlers may look at the record while answering.
        return Reply{
            .body = r.body + "|" + r.query + "|" + std::to_string(fake.count("POST", "/echo")),
            .content_type = "text/plain"};
    });
    httplib::Client client(fake.base_url());

    auto res = client.Post("/echo?x=1", "hello", "text/plain");

    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello|x=1|1");
}

TEST(FakeHttpServer, TwoServersListenOnDifferentPorts) {
    FakeHttpServer a;
    FakeHttpServer b;
    a.on("GET", "/who", Reply{.body = "a"});
    b.on("GET", "/who", Reply{.body = "b"});

    EXPECT_GT(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.base_url(), "http://127.0.0.1:" + std::to_string(a.port()));
    EXPECT_EQ(httplib::Client(a.base_url()).Get("/who")->body, "a");
    EXPECT_EQ(httplib::Client(b.base_url()).Get("/who")->body, "b");
}

TEST(FakeHttpServer, ChunkedReplyArrivesWhole) {
    FakeHttpServer fake;
    fake.on("GET", "/events",
            Reply{.content_type = "application/json",
                  .chunks = {"data: 1\n\n", "", "data: 2\n\n", "data: [DONE]\n\n"},
                  .chunk_delay = std::chrono::milliseconds(1)});
    httplib::Client client(fake.base_url());

    auto res = client.Get("/events", kAcceptsCompression);

    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->body, "data: 1\n\ndata: 2\n\ndata: [DONE]\n\n");
}

// The second chunk is due only long after any test deadline: the client can only see the first if
// it was flushed on its own, and the test only ends promptly if destruction cuts the wait short.
TEST(FakeHttpServer, EachChunkIsFlushedWhenDue) {
    FakeHttpServer fake;
    fake.on("GET", "/stream",
            Reply{.chunks = {"first", "second"}, .chunk_delay = std::chrono::hours(1)});
    httplib::Client client(fake.base_url());
    client.set_read_timeout(std::chrono::seconds(10));

    std::string got;
    auto res = client.Get("/stream", kAcceptsCompression, [&](const char* data, std::size_t n) {
        got.append(data, n);
        return false;
    });

    EXPECT_EQ(res.error(), httplib::Error::Canceled);
    EXPECT_EQ(got, "first");
}

TEST(FakeHttpServer, DestructionEndsAPendingDelay) {
    auto fake = std::make_unique<FakeHttpServer>();
    fake->on("GET", "/slow", Reply{.body = "late", .delay = std::chrono::hours(1)});
    httplib::Client client(fake->base_url());
    std::optional<httplib::Result> res;
    std::thread caller([&] { res.emplace(client.Get("/slow")); });

    EXPECT_TRUE(fake->wait_for_requests(1)) << "a request is recorded before its delay";
    fake.reset();
    caller.join();

    ASSERT_TRUE(res);
    EXPECT_TRUE(!*res || (*res)->body != "late");
}

}  // namespace
