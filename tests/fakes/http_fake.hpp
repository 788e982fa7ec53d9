#pragma once
// A scripted HTTP server on 127.0.0.1 that stands in for an outside service in tests. It answers
// each request from the route scripted for its method and path and records every request it
// received, so a test can check both what its code got back and what it sent.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vellumora::testing {

// One request as the fake received it.
struct RecordedRequest {
    std::string method{};
    std::string path{};   // as sent, still percent-encoded, without the query
    std::string query{};  // raw query string after '?', "" when there was none
    std::string body{};   // raw body bytes (multipart bodies too, unparsed)
    std::multimap<std::string, std::string> headers{};  // names in lower case

    // First value of the header `lower_name` (lower case), "" when absent.
    [[nodiscard]] std::string header(const std::string& lower_name) const;
};

// What a route answers. Every member has an initializer so that designated initializers may
// name only the ones a case needs.
struct Reply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";               // "" sends no Content-Type
    std::vector<std::pair<std::string, std::string>> headers{};  // extra headers, sent as given
    std::chrono::milliseconds delay{0};                          // before anything is sent
    // When not empty, the reply is sent with chunked transfer encoding instead of `body`: each
    // chunk is written to the socket as soon as it is due, `chunk_delay` apart.
    std::vector<std::string> chunks{};
    std::chrono::milliseconds chunk_delay{0};
    // With chunks: after the last one the connection is dropped instead of ending the body, as a
    // peer that breaks off does.
    bool cut = false;
};

using ReplyHandler = std::function<Reply(const RecordedRequest&)>;

// Listens on a free port chosen by the system from construction to destruction.
//
// Every member may be called from any thread. Handlers run on the server's worker threads, one
// per request in flight, with no lock of the fake held, so they may call requests() or count().
// Replies are sent byte for byte as scripted: the server neither compresses them for a client's
// Accept-Encoding nor cuts them down to its Range. Each connection carries one request. Pending
// delays end early when the fake is destroyed, so a test never waits for a long scripted delay to
// run out.
class FakeHttpServer {
  public:
    // Returns once the server accepts connections; a failure to start fails the current test.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::string base_url() const;  // "http://127.0.0.1:PORT"

    // Scripts the route `method` + `path` (exact match, query ignored), replacing any earlier
    // script for it. Requests with no route get 404 "no route" and are recorded all the same.
    void on(std::string method, std::string path, Reply reply);
    void on(std::string method, std::string path, ReplyHandler handler);
    // Successive requests get successive replies; the last one repeats. `replies` must not be
    // empty (an empty list answers 500 "empty sequence").
    void on_sequence(std::string method, std::string path, std::vector<Reply> replies);

    // Requests in the order they arrived; each is recorded before its reply (and delay) begins.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t count(const std::string& method, const std::string& path) const;
    // True once at least `n` requests have arrived, false if `deadline` passes first.
    [[nodiscard]] bool wait_for_requests(
        std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace vellumora::testing
