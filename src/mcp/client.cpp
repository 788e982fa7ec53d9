/*
 * Speaks JSON-RPC with a server, either line by line over a child process's pipes or by HTTP POST.
 * A request takes an id, registers a slot, hands its text to the transport's send and waits until
 * receive or close fills the slot, or a cancel or the deadline ends it. Over pipes a reader thread
 * feeds receive; over HTTP the reply comes in while send runs. Slots and the closing reason share
 * one mutex, which must not be held while sending, because send can itself call close or receive.
 * A connection starts with initialize; the tool calls at the end build on request.
 */
#include "mcp/client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace vellumora::mcp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "mcp::client";
// How often a waiting request looks at its deadline and its caller's cancel flag.
constexpr auto kPollStep = std::chrono::milliseconds(50);
// The most a notification or an answer to the server may take to go out.
constexpr auto kNoticeLimit = std::chrono::milliseconds(5'000);
constexpr std::int64_t kMethodNotFound = -32601;

// Deadlines are set and checked on this one clock, so a clock supplied in the limits governs all
// timeouts of an exchange. Mixing in Clock::now() directly would compare unrelated times.
Clock::time_point now_on(const ClientLimits& limits) {
    return limits.clock ? limits.clock() : Clock::now();
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1u << 20;
    // 2,097,152 bytes read "2 MiB"; one byte more reads "2097153 bytes", so the text never rounds
    // a limit.
    return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

std::string too_long_text(std::size_t limit) {
    return "the server sent a message over " + size_text(limit);
}

// A header value the server chose that we send back: visible ASCII only.
bool is_token_text(std::string_view s) {
    if (s.empty() || s.size() > 256) return false;
    for (char c : s) {
        // Space, control characters and bytes above 0x7E are refused. A line break in the value
        // would end the header early. Bytes from 0x80 fail whether char is signed (below 0x21) or
        // unsigned (above 0x7E).
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// The event-stream framing of a streamed reply: the data of each event once the event has
// ended. Lines end at "\n", "\r\n" or a lone "\r"; "data:" lines of one event are joined with
// "\n"; comments and other fields are skipped. An event or a line over `max` bytes fails.
class EventReader {
  public:
    explicit EventReader(std::size_t max) : max(max) {}

    Result<void> push(std::string_view bytes,
                      const std::function<void(std::string_view)>& on_data) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != '\n' && c != '\r') continue;
            // The "\n" of a "\r\n" whose "\r" has already ended the line. Taken as a line of its
            // own, it would be a blank one and end the event too early. after_cr outlives the
            // call, so the pair may be split between two chunks.
            if (c == '\n' && after_cr && i == start && partial.empty()) {
                after_cr = false;
                start = i + 1;
                continue;
            }
            partial.append(bytes.substr(start, i - start));
            TRY(line(partial, on_data));
            partial.clear();
            after_cr = c == '\r';
            start = i + 1;
        }
        // The unfinished line waits in `partial` for the next chunk. The size check here stops a
        // line that never ends from growing without bound.
        if (start < bytes.size()) {
            after_cr = false;
            partial.append(bytes.substr(start));
            if (partial.size() > max) return fail(too_long_text(max));
        }
        return {};
    }

  private:
    // Handles one complete line. "data: a", "data: b" and a blank line deliver "a\nb"; one space
    // after the colon is dropped, further ones stay. has_data tells an event with empty data,
    // which is delivered, from one with no data line, which is not. An event without its blank
    // line is not delivered.
    Result<void> line(std::string_view text, const std::function<void(std::string_view)>& on_data) {
        if (text.empty()) {
            if (has_data) on_data(data);
            data.clear();
            has_data = false;
            return {};
        }
        if (text.front() == ':') return {};
        const auto colon = text.find(':');
        if (text.substr(0, colon) != "data") return {};
        std::string_view value = colon == std::string_view::npos ? "" : text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (has_data) data += '\n';
        data.append(value);
        has_data = true;
        if (data.size() > max) return fail(too_long_text(max));
        return {};
    }

    std::size_t max;
    std::string partial;
    std::string data;
    bool has_data = false;
    bool after_cr = false;
};

// The part both transports share: ids, the requests waiting for their replies, and what the
// server sends.
class RpcClient : public McpClient {
  public:
    explicit RpcClient(ClientLimits limits) : lim(std::move(limits)) {}

    Result<Json> request(std::string_view method, const Json& params,
                         std::chrono::milliseconds limit, const Cancelled& cancelled) override {
        const std::int64_t id = next_id.fetch_add(1);
        // Shared, so the outcome can still be read here after the map entry is erased. The slot is
        // registered before the message goes out, because over pipes the reader thread may see the
        // reply before send returns.
        auto slot = std::make_shared<Pending>();
        {
            std::scoped_lock guard(lock);
            if (closed_reason) return fail(*closed_reason);
            pending.emplace(id, slot);
        }
        auto forget = [&] {
            std::scoped_lock guard(lock);
            pending.erase(id);
        };
        Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.is_null()) message["params"] = params;
        auto text = dump_compact(message);
        if (!text) {
            forget();
            return fail(text.error());
        }
        // The deadline is fixed before sending, so time spent writing counts against the limit as
        // well as the wait for the reply. The exchange points at the caller's `cancelled`, which
        // outlives it.
        const Exchange exchange{id, now_on(lim) + limit, limit, cancelled ? &cancelled : nullptr};
        if (auto sent = send(*text, exchange); !sent) {
            forget();
            // The match is on the exact text that the transports' send functions return for a
            // cancel; changing it there would stop this notice from going out.
            if (sent.error().text() == "cancelled") tell_cancelled(id, "cancelled by the caller");
            return fail(sent.error());
        }
        for (;;) {
            {
                std::unique_lock guard(lock);
                // The outcome is looked at before the cancel flag and the deadline, so a reply
                // already in its slot wins over both.
                if (slot->outcome) {
                    pending.erase(id);
                    return std::move(*slot->outcome);
                }
                // Over HTTP nothing more can come once send has returned, so waiting for the
                // deadline would be pointless.
                if (replies_within_send()) {
                    pending.erase(id);
                    return fail("the server sent no reply");
                }
                // The wait is short because neither the cancel flag nor the clock from the limits
                // can wake it. The predicate ignores wake-ups meant for other requests, which
                // share this condition variable.
                changed.wait_for(guard, kPollStep, [&] { return slot->outcome.has_value(); });
                if (slot->outcome) continue;
            }
            // From here on the lock is released: forget and tell_cancelled take it themselves, and
            // the mutex is not recursive. Erasing the slot first means a late reply finds no entry
            // and is dropped.
            if (cancelled && cancelled()) {
                forget();
                tell_cancelled(id, "cancelled by the caller");
                return fail("cancelled");
            }
            if (now_on(lim) >= exchange.deadline) {
                forget();
                tell_cancelled(id, timed_out_text(limit));
                return fail(timed_out_text(limit));
            }
        }
    }

    Result<void> notify(std::string_view method, const Json& params) override {
        {
            std::scoped_lock guard(lock);
            if (closed_reason) return fail(*closed_reason);
        }
        Json message = {{"jsonrpc", "2.0"}, {"method", method}};
        if (!params.is_null()) message["params"] = params;
        auto text = TRY(dump_compact(message));
        return send(text,
                    Exchange{std::nullopt, now_on(lim) + kNoticeLimit, kNoticeLimit, nullptr});
    }

    const ClientLimits& limits() const override { return lim; }
    // The revision is sent on as an HTTP header, so the pipe transport has no use for it.
    void set_negotiated_revision(const std::string&) override {}
    bool is_closed() const override {
        std::scoped_lock guard(lock);
        return closed_reason.has_value();
    }

  protected:
    struct Exchange {
        std::optional<std::int64_t> id;  // the request's, none for a notification or an answer
        Clock::time_point deadline;
        std::chrono::milliseconds limit;
        const Cancelled* cancelled = nullptr;
    };

    // Hands one message to the server. Over HTTP a request's reply arrives within.
    virtual Result<void> send(const std::string& text, const Exchange& exchange) = 0;
    // True when a request's reply can only arrive while send() runs.
    [[nodiscard]] virtual bool replies_within_send() const { return false; }

    // One message of the server: an object, or a batch of them.
    void receive(const Json& message) {
        if (message.is_array()) {
            for (const auto& one : message) receive_one(one);
        } else {
            receive_one(message);
        }
    }

    // Fails every waiting request with `reason`, and every later one; the first reason stays.
    void close(const std::string& reason) {
        std::scoped_lock guard(lock);
        if (closed_reason) return;
        closed_reason = reason;
        // Slots are filled but left in the map; each waiting request erases its own when it wakes.
        // An outcome already there is kept, so a reply that came before the close still reaches
        // its caller.
        for (auto& [id, slot] : pending) {
            if (!slot->outcome) slot->outcome = Result<Json>(fail(reason));
        }
        changed.notify_all();
    }

    // An id no longer in the map counts as resolved too: its request has given up or finished, so
    // there is nothing left to read for it.
    [[nodiscard]] bool resolved(std::int64_t id) const {
        std::scoped_lock guard(lock);
        auto it = pending.find(id);
        return it == pending.end() || it->second->outcome.has_value();
    }

    ClientLimits lim;

  private:
    struct Pending {
        std::optional<Result<Json>> outcome;
    };

    // Sorts a message by its fields. With "method" it comes from the server's side: answered if it
    // has an id, ignored as a notification if not. Without "method" it is a reply, matched by its
    // integer id. An unknown id, or a second reply to the same one, is dropped.
    void receive_one(const Json& message) {
        if (!message.is_object()) return;
        const auto method = message.find("method");
        const auto id = message.find("id");
        if (method != message.end()) {
            if (id == message.end() || id->is_null() || !method->is_string()) return;
            answer(*id, method->get_ref<const std::string&>());
            return;
        }
        if (id == message.end() || !id->is_number_integer()) return;
        const auto key = id->get<std::int64_t>();
        Result<Json> outcome = fail("the server's reply has neither a result nor an error");
        if (auto error = message.find("error"); error != message.end()) {
            outcome = fail(error_text(*error));
        } else if (auto result = message.find("result"); result != message.end()) {
            outcome = *result;
        }
        // Taken only now, since answer() above goes through send, which may call close and lock
        // the same mutex.
        std::scoped_lock guard(lock);
        auto it = pending.find(key);
        if (it == pending.end() || it->second->outcome) return;
        it->second->outcome = std::move(outcome);
        changed.notify_all();
    }

    // {"code": -32602, "message": "bad"} gives "server error -32602: bad". A missing or
    // non-integer code shows as "?", and a missing message as nothing.
    static std::string error_text(const Json& error) {
        std::string code = "?";
        std::string text;
        if (error.is_object()) {
            if (auto c = error.find("code"); c != error.end() && c->is_number_integer()) {
                code = std::to_string(c->get<std::int64_t>());
            }
            if (auto m = error.find("message"); m != error.end() && m->is_string()) {
                text = m->get<std::string>();
            }
        }
        return fmt::format("server error {}: {}", code, text);
    }

    // The server's own request: `ping` gets an empty result, anything else "method not found".
    void answer(const Json& id, const std::string& method) {
        Json reply = {{"jsonrpc", "2.0"}, {"id", id}};
        if (method == "ping") {
            reply["result"] = Json::object();
        } else {
            reply["error"] = {{"code", kMethodNotFound}, {"message", "Method not found"}};
        }
        auto text = dump_compact(reply);
        // An answer that cannot be sent is dropped, as no caller waits for it. The notice limit
        // matters because over pipes this runs on the reader thread, which takes in no replies
        // meanwhile.
        if (text) {
            (void)send(*text,
                       Exchange{std::nullopt, now_on(lim) + kNoticeLimit, kNoticeLimit, nullptr});
        }
    }

    void tell_cancelled(std::int64_t id, const std::string& reason) {
        (void)notify("notifications/cancelled", {{"requestId", id}, {"reason", reason}});
    }

    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::int64_t, std::shared_ptr<Pending>> pending;
    std::optional<std::string> closed_reason;
    std::atomic<std::int64_t> next_id{1};
};

// Holds SIGPIPE back on this thread while it writes to a pipe whose reader may be gone, and
// consumes one raised meanwhile, so a server that exits never takes the program down.
class SigpipeHeld {
  public:
    SigpipeHeld() {
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    }
    ~SigpipeHeld() {
        timespec zero{0, 0};
        // Pending signals are taken before the old mask returns; the other way round, unblocking
        // would deliver them. The zero timeout makes this a check that does not wait.
        while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t pipe_set;
    sigset_t old_set;
};

class StdioClient final : public RpcClient {
  public:
    // The initializers run in the order the members are declared, so `child` must stay ahead of
    // child_pid, `input` and `output`, which are taken from it.
    StdioClient(ClientLimits limits, std::string label, ChildProcess process, UniqueFd wake_r,
                UniqueFd wake_w)
        : RpcClient(std::move(limits)),
          label(std::move(label)),
          child(std::move(process)),
          child_pid(static_cast<std::uint32_t>(child.pid())),
          input(child.take_stdin()),
          output(child.take_stdout()),
          wake_read(std::move(wake_r)),
          wake_write(std::move(wake_w)) {
        ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);
        // Started last, when the members that read_loop uses exist. Input is non-blocking by now,
        // so a full pipe gives EAGAIN in send and the deadline can be checked.
        reader = std::thread([this] { read_loop(); });
    }

    // The order matters. Waiting requests fail first, the closed input then tells the server to
    // end, stop_grace gives it time, and only after that is it killed. The reader works on members
    // of this object, so it must be joined before they are destroyed; the wait at the end collects
    // the child's exit status.
    ~StdioClient() override {
        close("the connection was closed");
        {
            std::scoped_lock guard(write_lock);
            input.reset();
        }
        {
            // A server ends when its input ends; one that does not is killed below.
            std::unique_lock guard(done_lock);
            done_cv.wait_for(guard, lim.stop_grace, [&] { return reader_done; });
        }
        child.kill();
        (void)!::write(wake_write.get(), "x", 1);
        if (reader.joinable()) reader.join();
        (void)child.wait();
    }

    StdioClient(const StdioClient&) = delete;
    StdioClient& operator=(const StdioClient&) = delete;

    std::optional<std::uint32_t> pid() const override { return child_pid; }

  protected:
    // write_lock is held for the whole line, so messages from different threads cannot mix. The
    // cancel callback runs under it as well and must not send through this client, or it would
    // deadlock.
    Result<void> send(const std::string& text, const Exchange& exchange) override {
        std::scoped_lock guard(write_lock);
        if (!input) return fail("the server closed its input");
        std::string line;
        line.reserve(text.size() + 1);
        line += text;
        line += '\n';
        SigpipeHeld held;
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(input.get(), line.data() + done, line.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The pipe is full because the server is not reading. Cancel and deadline are checked
            // here, then poll waits at most one step for room, so either is noticed within about
            // 50 ms.
            if (n < 0 && errno == EAGAIN) {
                const bool cancelled = exchange.cancelled && (*exchange.cancelled)();
                // With nothing written the pipe still stands at the start of a line, so just this
                // message fails and the connection stays usable. With, say, 65,536 of 100,001
                // bytes out, the input is dropped and the connection closed.
                if (cancelled || now_on(lim) >= exchange.deadline) {
                    // Half a line would garble every message after it.
                    if (done > 0) {
                        input.reset();
                        close("the server stopped reading its input");
                    }
                    return fail(cancelled ? std::string("cancelled")
                                          : timed_out_text(exchange.limit));
                }
                pollfd p{input.get(), POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(kPollStep.count()));
                continue;
            }
            input.reset();
            close("the server closed its input");
            return fail("the server closed its input");
        }
        return {};
    }

  private:
    // Runs on the reader thread until the output ends, a line is too long or the destructor wakes
    // it. Reads do not match lines, so a piece without "\n" waits in `partial` and is joined with
    // what follows; a whole line inside one read is parsed straight from the buffer.
    void read_loop() {
        std::string partial;
        std::string buf(1u << 16, '\0');
        bool too_long = false;
        for (;;) {
            pollfd fds[2] = {{output.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The wake pipe is checked first, so shutdown does not wait for output still unread.
            if (fds[1].revents != 0) break;
            if (fds[0].revents == 0) continue;
            const ssize_t n = ::read(output.get(), buf.data(), buf.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
            while (!chunk.empty()) {
                const auto end = chunk.find('\n');
                const auto piece = chunk.substr(0, end);
                // Checked before appending, so `partial` never grows past the limit. A message of
                // exactly max_message_bytes passes. One byte more ends the connection.
                if (partial.size() + piece.size() > lim.max_message_bytes) {
                    too_long = true;
                    break;
                }
                if (end == std::string_view::npos) {
                    partial.append(piece);
                    break;
                }
                if (partial.empty()) {
                    take_line(piece);
                } else {
                    partial.append(piece);
                    take_line(partial);
                    partial.clear();
                }
                chunk.remove_prefix(end + 1);
            }
            if (too_long) break;
        }
        // Waiting requests are failed before reader_done is set, so they do not sit until their
        // deadlines. If send or the destructor has closed the connection already, that earlier
        // reason stands.
        close(too_long ? too_long_text(lim.max_message_bytes) : "the server closed its output");
        std::scoped_lock guard(done_lock);
        reader_done = true;
        done_cv.notify_all();
    }

    // Blank lines are passed over silently and other text that is not JSON with a warning, so a
    // server that prints stray text keeps its connection. `line` points into the reader's buffers
    // and is valid for this call only.
    void take_line(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim_blanks(line).empty()) return;
        auto message = parse_strict(line);
        if (!message) {
            logging::warn(kLog, "{}: skipped a line of its output that is not JSON ({})", label,
                          message.error().text());
            return;
        }
        receive(*message);
    }

    std::string label;
    ChildProcess child;
    std::uint32_t child_pid;
    std::mutex write_lock;
    UniqueFd input;  // guarded by write_lock
    UniqueFd output;
    UniqueFd wake_read;
    UniqueFd wake_write;
    std::mutex done_lock;
    std::condition_variable done_cv;
    bool reader_done = false;
    std::thread reader;
};

// Each message is its own POST; what lasts between them is the session id and the revision. There
// is no reader thread: receive runs from send.
class HttpClient final : public RpcClient {
  public:
    HttpClient(HttpServer server, ClientLimits limits)
        : RpcClient(std::move(limits)), server(std::move(server)) {}

    std::optional<std::uint32_t> pid() const override { return std::nullopt; }

    void set_negotiated_revision(const std::string& revision) override {
        std::scoped_lock guard(meta_lock);
        // A revision unfit for a header clears the stored one, and later requests then go out
        // without MCP-Protocol-Version.
        negotiated = is_token_text(revision) ? revision : std::string();
    }

  protected:
    bool replies_within_send() const override { return true; }

    Result<void> send(const std::string& text, const Exchange& exchange) override {
        HttpRequest req;
        req.method = "POST";
        req.url = server.url;
        req.headers = {"Content-Type: application/json",
                       "Accept: application/json, text/event-stream"};
        req.headers.insert(req.headers.end(), server.headers.begin(), server.headers.end());
        {
            // Released before http_send, because the callbacks need it again: take_session locks
            // it, and answering a request of the server inside a stream runs send a second time.
            std::scoped_lock guard(meta_lock);
            if (!session.empty()) req.headers.push_back("Mcp-Session-Id: " + session);
            if (!negotiated.empty()) req.headers.push_back("MCP-Protocol-Version: " + negotiated);
        }
        req.body = text;
        req.timeouts.total = std::chrono::milliseconds(0);
        req.max_body_bytes = lim.max_message_bytes;
        auto cancelled = [&] { return exchange.cancelled && (*exchange.cancelled)(); };
        auto expired = [&] { return now_on(lim) >= exchange.deadline; };
        // Enforces both cancel and deadline, on the same clock as the rest of the exchange, also
        // while a stream is open.
        req.abort = [&] { return cancelled() || expired(); };

        bool streaming = false;
        std::string body;
        std::optional<std::string> broken;
        EventReader events(lim.max_message_bytes);
        req.on_headers = [&](int status,
                             const std::vector<std::pair<std::string, std::string>>& h) {
            // The session is stored as soon as the headers are in, so an answer sent while this
            // stream is still running already carries it.
            if (status >= 200 && status <= 299) take_session(h);
            for (const auto& [name, value] : h) {
                // The name is matched in lower case only, as in take_session, so the headers must
                // arrive with lower-case names.
                if (name == "content-type") streaming = value.starts_with("text/event-stream");
            }
            return true;
        };
        req.on_body = [&](std::string_view chunk) {
            // A plain body is collected and parsed as one message after the transfer; a streamed
            // one is handled event by event as it comes. `broken` carries the reason out of the
            // callback, which can only return false.
            if (!streaming) {
                if (body.size() + chunk.size() > lim.max_message_bytes) {
                    broken = too_long_text(lim.max_message_bytes);
                    return false;
                }
                body.append(chunk);
                return true;
            }
            auto pushed = events.push(chunk, [&](std::string_view data) {
                if (auto message = parse_strict(data)) receive(*message);
            });
            if (!pushed) {
                broken = pushed.error().text();
                return false;
            }
            // Ends the stream once this request has its reply; otherwise a server that keeps it
            // open would hold the caller until the deadline. A notification has no id, so its
            // stream is read to the end.
            return !(exchange.id && resolved(*exchange.id));
        };

        auto reply = http_send(req);
        // An abort can surface in a reply or as an error, so both are checked, and before other
        // failures. It does not say which condition caused it, so the cancel flag is asked again;
        // if that is not set, it was the deadline.
        const bool given_up = reply ? reply->aborted : reply.error().code() == kHttpAborted;
        if (given_up) {
            return fail(cancelled() ? std::string("cancelled") : timed_out_text(exchange.limit));
        }
        if (!reply) return fail(reply.error());
        // An oversized message closes the whole client, as over pipes, whereas a bad status below
        // fails this one exchange.
        if (broken) {
            close(*broken);
            return fail(*broken);
        }
        if (!reply->success()) {
            return fail(fmt::format("HTTP {} {}", reply->status, status_reason(reply->status)));
        }
        take_session(reply->headers);
        if (reply->body_error && !reply->stopped) return fail(*reply->body_error);
        // An empty body is fine for a notification. For a request it leaves the slot unfilled, and
        // request() then reports that no reply came.
        if (!streaming && !body.empty()) {
            auto message = parse_strict(body);
            if (!message) return fail("the server's reply is not JSON: " + message.error().text());
            receive(*message);
        }
        return {};
    }

  private:
    void take_session(const std::vector<std::pair<std::string, std::string>>& headers) {
        for (const auto& [name, value] : headers) {
            if (name != "mcp-session-id" || !is_token_text(value)) continue;
            std::scoped_lock guard(meta_lock);
            session = value;
        }
    }

    HttpServer server;
    // Guards `session` and `negotiated`, which concurrent requests may read and replace.
    std::mutex meta_lock;
    std::string session;
    std::string negotiated;
};

}  // namespace

std::string timed_out_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    // 30,000 ms reads "timed out after 30 s" and 1,500 ms "timed out after 1500 ms".
    return ms % 1000 == 0 ? fmt::format("timed out after {} s", ms / 1000)
                          : fmt::format("timed out after {} ms", ms);
}

Result<std::shared_ptr<McpClient>> start_stdio_client(const StdioServer& server,
                                                      const ClientLimits& limits,
                                                      std::string label) {
    int wake[2];
    // Made before the child, so a failure here leaves no process behind. O_CLOEXEC keeps both ends
    // out of the child, and UniqueFd closes them if spawning fails.
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        return fail(std::error_code(errno, std::generic_category()).message());
    }
    UniqueFd wake_read(wake[0]);
    UniqueFd wake_write(wake[1]);
    SpawnOptions options;
    options.stdin_pipe = true;
    options.stdout_mode = StreamMode::Pipe;
    // The server's messages for the user go where the program's own go; a pipe nobody read
    // would stall the server once full.
    if (::fcntl(2, F_GETFD) >= 0) {
        options.stderr_mode = StreamMode::Fd;
        options.stderr_fd = 2;
    } else {
        options.stderr_mode = StreamMode::Null;
    }
    options.exact_env = server.env;
    options.own_group = true;
    auto child = TRY(spawn_process(server.program, server.args, options));
    return std::make_shared<StdioClient>(limits, std::move(label), std::move(child),
                                         std::move(wake_read), std::move(wake_write));
}

std::shared_ptr<McpClient> open_http_client(const HttpServer& server, const ClientLimits& limits) {
    return std::make_shared<HttpClient>(server, limits);
}

// The MCP handshake, due before other requests. The revision is stored before the closing
// notification, so over HTTP that message already carries it. A reply without a version text is
// accepted and leaves the revision unset.
Result<void> initialize(McpClient& client) {
    const Json params = {{"protocolVersion", kProtocolRevision},
                         {"capabilities", Json::object()},
                         {"clientInfo", {{"name", "vellumora"}, {"version", VELLUMORA_VERSION}}}};
    const Json result = TRY(client.request("initialize", params, client.limits().handshake));
    if (!result.is_object()) return fail("the server's reply to initialize is not an object");
    if (auto version = result.find("protocolVersion");
        version != result.end() && version->is_string()) {
        client.set_negotiated_revision(version->get<std::string>());
    }
    return client.notify("notifications/initialized", Json());
}

Result<std::vector<Json>> list_all_tools(McpClient& client) {
    const ClientLimits& limits = client.limits();
    std::vector<Json> tools;
    std::optional<std::string> cursor;
    for (std::size_t page = 0;; ++page) {
        // Tested before asking: with max_pages 2, pages 0 and 1 are fetched and a cursor for a
        // third fails. This also ends the loop for a server that keeps returning the same cursor.
        if (page == limits.max_pages) {
            return fail(fmt::format("the server sent more than {} pages", limits.max_pages));
        }
        Json params = nullptr;
        if (cursor) params = {{"cursor", *cursor}};
        // The limit applies to each page, so a long listing may take several times list_page.
        Json result = TRY(client.request("tools/list", params, limits.list_page));
        auto listed = result.is_object() ? result.find("tools") : result.end();
        if (!result.is_object() || listed == result.end() || !listed->is_array()) {
            return fail("a page of tools/list has no `tools` list");
        }
        // Exactly max_tools tools are allowed. Going over fails the listing rather than cutting it
        // short, and the pages already read are discarded.
        if (tools.size() + listed->size() > limits.max_tools) {
            return fail(fmt::format("the server listed more than {} tools", limits.max_tools));
        }
        for (auto& tool : *listed) tools.push_back(std::move(tool));
        auto next = result.find("nextCursor");
        if (next == result.end() || !next->is_string()) return tools;
        cursor = next->get<std::string>();
    }
}

// `name` goes out as given, so it must be the tool's name as the server listed it, not the exposed
// one. Null `arguments` leaves the field out, which differs from sending an empty object. The
// result comes back uninspected, so a tool failure reported inside it is for the caller to find.
Result<Json> call_tool(McpClient& client, const std::string& name, const Json* arguments,
                       const Cancelled& cancelled) {
    Json params = {{"name", name}};
    if (arguments) params["arguments"] = *arguments;
    return client.request("tools/call", params, client.limits().call, cancelled);
}

}  // namespace vellumora::mcp
