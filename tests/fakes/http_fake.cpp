#include "fakes/http_fake.hpp"

#include "support/wait.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace vellumora::testing {
namespace {

// httplib acts on some request headers instead of passing the request through: Accept-Encoding
// makes it compress replies (holding chunks back to do so), a multipart Content-Type makes it
// parse the body into parts and leave the raw body empty. Before routing those headers are moved
// under this prefix, out of its sight, and they get their names back when the request is recorded.
constexpr std::string_view kHiddenPrefix = "x-vellumora-fake-hidden-";

constexpr auto kStartDeadline = std::chrono::seconds(10);

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool hidden_from_httplib(const std::string& name, const std::string& value) {
    const auto n = lower(name);
    return n == "accept-encoding" ||
           (n == "content-type" && lower(value).starts_with("multipart/"));
}

// httplib adds these to every request itself; no client sent them.
bool added_by_httplib(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

RecordedRequest record_of(const httplib::Request& req) {
    RecordedRequest rec;
    rec.method = req.method;
    const auto q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    if (q != std::string::npos) rec.query = req.target.substr(q + 1);
    rec.body = req.body;
    for (const auto& [name, value] : req.headers) {
        if (added_by_httplib(name)) continue;
        auto n = lower(name);
        if (n.starts_with(kHiddenPrefix)) n.erase(0, kHiddenPrefix.size());
        rec.headers.emplace(std::move(n), value);
    }
    return rec;
}

Reply plain(int status, std::string body) {
    return Reply{.status = status, .body = std::move(body), .content_type = "text/plain"};
}

struct Route {
    std::vector<Reply> replies{};  // scripted form; `next` is the one the next request gets
    std::size_t next = 0;
    ReplyHandler handler{};  // dynamic form, used when set
};

struct ChunkStream {
    std::vector<std::string> chunks;
    std::chrono::milliseconds delay;
    bool cut = false;
    std::size_t next = 0;
};

}  // namespace

std::string RecordedRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

struct FakeHttpServer::State {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> finished{false};
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived, or the fake is stopping
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> requests;
    bool stopping = false;

    // Waits `d`, or less when the fake stops meanwhile; false when it is stopping.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }

    void set_route(std::string method, std::string path, Route route) {
        std::scoped_lock lock(mutex);
        routes[{std::move(method), std::move(path)}] = std::move(route);
    }

    Reply answer(const RecordedRequest& req) {
        std::unique_lock lock(mutex);
        auto it = routes.find({req.method, req.path});
        if (it == routes.end()) return plain(404, "no route");
        auto& route = it->second;
        if (route.handler) {
            auto handler = route.handler;
            lock.unlock();
            return handler(req);
        }
        if (route.replies.empty()) return plain(500, "empty sequence");
        Reply reply = route.replies[route.next];
        if (route.next + 1 < route.replies.size()) ++route.next;
        return reply;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        auto rec = record_of(req);
        {
            std::scoped_lock lock(mutex);
            requests.push_back(rec);
        }
        changed.notify_all();

        Reply reply = answer(rec);
        if (!pause(reply.delay)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        if (reply.chunks.empty()) {
            if (reply.content_type.empty())
                res.body = std::move(reply.body);
            else
                res.set_content(reply.body, reply.content_type);
        } else {
            auto stream = std::make_shared<ChunkStream>(
                ChunkStream{std::move(reply.chunks), reply.chunk_delay, reply.cut});
            res.set_chunked_content_provider(
                reply.content_type, [this, stream](std::size_t, httplib::DataSink& sink) {
                    if (stream->next > 0 && !pause(stream->delay)) return false;
                    if (stream->next == stream->chunks.size()) return false;  // cut: no end
                    const auto& chunk = stream->chunks[stream->next++];
                    // An empty write would end httplib's chunk loop without the final chunk.
                    if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
                    if (stream->next == stream->chunks.size() && !stream->cut) sink.done();
                    return true;
                });
            if (reply.content_type.empty()) res.headers.erase("Content-Type");
        }
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    }
};

FakeHttpServer::FakeHttpServer() : state(std::make_unique<State>()) {
    auto& s = *state;
    // One request per connection: a client holding an idle connection open cannot then keep
    // the destructor waiting for httplib's keep-alive timeout.
    s.server.set_keep_alive_max_count(1);
    s.server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // httplib passes the request as const but owns it as a mutable local of its own.
        auto& r = const_cast<httplib::Request&>(req);
        // Without this httplib would cut scripted bodies down to the requested range itself.
        r.ranges.clear();
        std::vector<std::pair<std::string, std::string>> hidden;
        for (auto it = r.headers.begin(); it != r.headers.end();) {
            if (hidden_from_httplib(it->first, it->second)) {
                hidden.emplace_back(std::string(kHiddenPrefix) + lower(it->first), it->second);
                it = r.headers.erase(it);
            } else {
                ++it;
            }
        }
        r.headers.insert(hidden.begin(), hidden.end());
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [&s](const httplib::Request& req, httplib::Response& res) {
        s.handle(req, res);
    };
    // httplib routes by regular expression per method; one catch-all each leaves routing to us.
    const std::string any = R"([\s\S]*)";
    s.server.Get(any, handler);  // HEAD too
    s.server.Post(any, handler);
    s.server.Put(any, handler);
    s.server.Patch(any, handler);
    s.server.Delete(any, handler);
    s.server.Options(any, handler);

    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port < 0) {
        ADD_FAILURE() << "FakeHttpServer: cannot bind to 127.0.0.1";
        return;
    }
    s.thread = std::thread([&s] {
        s.server.listen_after_bind();
        s.finished = true;
    });
    if (!wait_until([&s] { return s.server.is_running() || s.finished; }, kStartDeadline) ||
        s.finished)
        ADD_FAILURE() << "FakeHttpServer: not listening on port " << s.port;
}

FakeHttpServer::~FakeHttpServer() {
    auto& s = *state;
    {
        std::scoped_lock lock(s.mutex);
        s.stopping = true;
    }
    s.changed.notify_all();
    if (!s.thread.joinable()) return;
    // stop() does nothing before the listen loop runs, and then the join would never return.
    if (wait_until([&s] { return s.server.is_running() || s.finished; }, kStartDeadline) &&
        !s.finished)
        s.server.stop();
    s.thread.join();
}

int FakeHttpServer::port() const { return state->port; }

std::string FakeHttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state->port);
}

void FakeHttpServer::on(std::string method, std::string path, Reply reply) {
    state->set_route(std::move(method), std::move(path), Route{.replies = {std::move(reply)}});
}

void FakeHttpServer::on(std::string method, std::string path, ReplyHandler handler) {
    state->set_route(std::move(method), std::move(path), Route{.handler = std::move(handler)});
}

void FakeHttpServer::on_sequence(std::string method, std::string path, std::vector<Reply> replies) {
    state->set_route(std::move(method), std::move(path), Route{.replies = std::move(replies)});
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::scoped_lock lock(state->mutex);
    return state->requests;
}

std::size_t FakeHttpServer::count(const std::string& method, const std::string& path) const {
    std::scoped_lock lock(state->mutex);
    return static_cast<std::size_t>(
        std::count_if(state->requests.begin(), state->requests.end(),
                      [&](const auto& r) { return r.method == method && r.path == path; }));
}

bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, deadline, [&] { return state->requests.size() >= n; });
}

}  // namespace vellumora::testing
