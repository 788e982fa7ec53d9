// A tool server for the connector tests, spoken to over its standard streams ("stdio") or over
// streamable HTTP on 127.0.0.1 ("http": it prints "port N" and serves until its input ends).
//
//   tool-server-fake stdio|http [options]
//     --pages=N           the tools listed over N pages (cursors "p2", "p3", ...)
//     --page2-fails       the request for page 2 answers an error
//     --no-tools          no tools at all
//     --odd-names         the tools "get item", "get-item", "get_item", "get.item", "get_item_1"
//     --silent            answers nothing at all
//     --noise             (stdio) writes a line that is not JSON before its first answer
//     --silent-calls      answers everything but "tools/call"
//     --unknown-once=F    while file F does not exist, a call creates it and answers
//                         "Unknown Tool: {name}" as an error reply
//     --grandchild=F      starts `sleep 600` (in the server's process group, holding its output)
//                         and writes its pid to F
//     --detached=F        the same, but the sleep leads a session of its own (setsid), out of
//                         the server's process group
//     --record=F          (http) appends each request's headers to F, a blank line after each
//     --redirect          (http) answers every POST with 302 to /elsewhere
//     --sse               (http) answers requests as event streams, a ping of its own first
//
// Tools: echo (its arguments back as JSON, or "(none)"), fail (isError, no content), image (a
// text, an image and a text), big (4096 letters), ask (stdio: asks the client for a sample and a
// ping, then reports the answers), huge (1,200,000 times "é"), exit (ends the server without a
// reply), slow (answers after 300 ms), sleep (never answers).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Json = nlohmann::json;

struct Options {
    int pages = 1;
    bool page2_fails = false;
    bool no_tools = false;
    bool odd_names = false;
    bool silent = false;
    bool silent_calls = false;
    std::string unknown_once;
    std::string grandchild;
    std::string detached;
    std::string record;
    bool redirect = false;
    bool sse = false;
    bool noise = false;
};

Options options;

// Ends a held request (see --silent over HTTP) once the server stops.
std::mutex stop_lock;
std::condition_variable stop_cv;
bool stopping = false;

Json tool(const std::string& name) {
    Json t = {{"name", name}, {"inputSchema", {{"type", "object"}}}};
    if (name == "echo") {
        t["description"] = "Sends its arguments back";
        t["inputSchema"] = {{"type", "object"},
                            {"properties", {{"message", {{"type", "string"}}}}},
                            {"additionalProperties", true}};
        t["annotations"] = {{"readOnlyHint", true}, {"title", "Echo"}};
    } else if (name == "fail") {
        t["description"] = "Always fails";
        t["annotations"] = {{"destructiveHint", true}};
    }
    return t;
}

std::vector<Json> catalogue() {
    if (options.no_tools) return {};
    std::vector<std::string> names = {"echo", "fail", "image", "big",  "huge",
                                      "ask",  "exit", "slow",  "sleep"};
    if (options.odd_names) names = {"get item", "get-item", "get_item", "get.item", "get_item_1"};
    std::vector<Json> out;
    for (const auto& n : names) out.push_back(tool(n));
    return out;
}

Json reply(const Json& id, Json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_reply(const Json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json text_result(const std::string& text, bool is_error = false) {
    Json r = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    if (is_error) r["isError"] = true;
    return r;
}

Json list_page(const Json& id, const Json& params) {
    const auto tools = catalogue();
    int page = 1;
    if (params.is_object() && params.contains("cursor")) {
        page = std::stoi(params["cursor"].get<std::string>().substr(1));
    }
    if (page == 2 && options.page2_fails) return error_reply(id, -32603, "page 2 is broken");
    const int pages = std::max(1, options.pages);
    const std::size_t per = (tools.size() + pages - 1) / pages;
    Json listed = Json::array();
    for (std::size_t i = (page - 1) * per; i < tools.size() && i < page * per; ++i) {
        listed.push_back(tools[i]);
    }
    Json result = {{"tools", listed}};
    if (page < pages) result["nextCursor"] = "p" + std::to_string(page + 1);
    return reply(id, result);
}

// The answer to one request; none for "sleep" and for what is not answered at all.
std::optional<Json> answer(const Json& msg) {
    const Json id = msg.value("id", Json());
    const std::string method = msg.value("method", "");
    const Json params = msg.value("params", Json::object());
    if (options.silent) return std::nullopt;
    if (method == "initialize") {
        return reply(id, {{"protocolVersion", params.value("protocolVersion", "")},
                          {"capabilities", {{"tools", Json::object()}}},
                          {"serverInfo", {{"name", "tool-server-fake"}, {"version", "1"}}}});
    }
    if (method == "ping") return reply(id, Json::object());
    if (method == "tools/list") return list_page(id, params);
    if (method != "tools/call") return error_reply(id, -32601, "Method not found");
    if (options.silent_calls) return std::nullopt;
    const std::string name = params.value("name", "");
    if (!options.unknown_once.empty() && !std::ifstream(options.unknown_once)) {
        std::ofstream(options.unknown_once) << "called\n";
        return error_reply(id, -32602, "Unknown Tool: " + name);
    }
    if (name == "echo") {
        return reply(
            id, text_result(params.contains("arguments") ? params["arguments"].dump() : "(none)"));
    }
    if (name == "fail") return reply(id, {{"content", Json::array()}, {"isError", true}});
    if (name == "image") {
        return reply(
            id, {{"content",
                  Json::array({{{"type", "text"}, {"text", "a"}},
                               {{"type", "image"}, {"data", "AAAA"}, {"mimeType", "image/png"}},
                               {{"type", "text"}, {"text", "b"}}})}});
    }
    if (name == "big") return reply(id, text_result(std::string(4096, 'x')));
    if (name == "huge") {
        std::string text;
        for (int i = 0; i < 1'200'000; ++i) text += "\xC3\xA9";
        return reply(id, text_result(text));
    }
    if (name == "exit") std::_Exit(0);
    if (name == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return reply(id, text_result("slow done"));
    }
    if (name == "sleep") return std::nullopt;
    return error_reply(id, -32602, "Tool " + name + " not found");
}

void start_sleep(const std::string& pid_file, bool own_session) {
    if (pid_file.empty()) return;
    std::vector<std::string> args = {"/bin/sleep", "600"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ) != 0) std::exit(3);
    posix_spawnattr_destroy(&attr);
    std::ofstream(pid_file) << pid << "\n";
}

void start_grandchild() {
    start_sleep(options.grandchild, false);
    start_sleep(options.detached, true);
}

void write_line(const Json& message) {
    static std::mutex lock;
    std::scoped_lock guard(lock);
    std::cout << message.dump() << "\n" << std::flush;
}

int serve_stdio() {
    if (options.noise) std::cout << "starting up, not a message\n" << std::flush;
    // The "ask" tool's call waits for the two answers it asked for.
    std::optional<Json> asking;
    std::map<std::string, Json> answers;
    std::string line;
    while (std::getline(std::cin, line)) {
        Json msg = Json::parse(line, nullptr, false);
        if (msg.is_discarded() || !msg.is_object()) continue;
        if (!msg.contains("method")) {
            if (msg.contains("id") && msg["id"].is_string()) {
                answers[msg["id"].get<std::string>()] = msg;
            }
            if (asking && answers.size() == 2) {
                const Json& sample = answers["srv-1"];
                const Json& ping = answers["srv-2"];
                const std::string text =
                    "sample: " + std::to_string(sample["error"].value("code", 0)) +
                    ", ping: " + ping.value("result", Json()).dump();
                write_line(reply((*asking)["id"], text_result(text)));
                asking.reset();
                answers.clear();
            }
            continue;
        }
        if (!msg.contains("id")) continue;  // a notification
        if (msg["method"] == "tools/call" && msg["params"].value("name", "") == "ask" &&
            !options.silent && !options.silent_calls) {
            asking = msg;
            write_line({{"jsonrpc", "2.0"},
                        {"method", "notifications/message"},
                        {"params", {{"level", "info"}, {"data", "asking"}}}});
            write_line({{"jsonrpc", "2.0"},
                        {"id", "srv-1"},
                        {"method", "sampling/createMessage"},
                        {"params", Json::object()}});
            write_line({{"jsonrpc", "2.0"}, {"id", "srv-2"}, {"method", "ping"}});
            continue;
        }
        if (auto a = answer(msg)) write_line(*a);
    }
    return 0;
}

int serve_http() {
    httplib::Server server;
    std::mutex record_lock;
    server.Post("/mcp", [&](const httplib::Request& req, httplib::Response& res) {
        if (!options.record.empty()) {
            std::scoped_lock guard(record_lock);
            std::ofstream out(options.record, std::ios::app);
            for (const auto& [name, value] : req.headers) out << name << ": " << value << "\n";
            out << "body: " << req.body << "\n\n";
        }
        if (options.redirect) {
            res.status = 302;
            res.set_header("Location", "/elsewhere");
            return;
        }
        Json msg = Json::parse(req.body, nullptr, false);
        if (msg.is_discarded() || !msg.is_object() || !msg.contains("method") ||
            !msg.contains("id")) {
            res.status = 202;
            return;
        }
        auto a = answer(msg);
        if (!a) {
            // Silence: hold the request until the client gives up or the server stops.
            std::unique_lock guard(stop_lock);
            stop_cv.wait_for(guard, std::chrono::seconds(120), [] { return stopping; });
            res.status = 500;
            return;
        }
        if (msg["method"] == "initialize") res.set_header("Mcp-Session-Id", "fake-session");
        if (!options.sse) {
            res.set_content(a->dump(), "application/json");
            return;
        }
        std::string stream = ": a comment\r\n\r\n";
        stream += "event: message\r\ndata: " +
                  Json{{"jsonrpc", "2.0"}, {"id", "srv-ping"}, {"method", "ping"}}.dump() +
                  "\r\n\r\n";
        stream += "data: " + Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}.dump() +
                  "\n\n";
        const std::string text = a->dump();
        // Split over two data lines after the first comma, where the joining line feed is
        // white space between tokens (the ids are numbers, so no string holds that comma).
        const std::size_t cut = text.find(',') + 1;
        stream += "data: " + text.substr(0, cut) + "\ndata: " + text.substr(cut) + "\n\n";
        res.set_content(stream, "text/event-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 2;
    std::thread listener([&] { server.listen_after_bind(); });
    std::cout << "port " << port << "\n" << std::flush;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    {
        std::scoped_lock guard(stop_lock);
        stopping = true;
    }
    stop_cv.notify_all();
    server.stop();
    listener.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* prefix) { return arg.substr(std::string(prefix).size()); };
        if (arg.starts_with("--pages=")) options.pages = std::stoi(value("--pages="));
        if (arg == "--page2-fails") options.page2_fails = true;
        if (arg == "--no-tools") options.no_tools = true;
        if (arg == "--odd-names") options.odd_names = true;
        if (arg == "--silent") options.silent = true;
        if (arg == "--silent-calls") options.silent_calls = true;
        if (arg.starts_with("--unknown-once=")) options.unknown_once = value("--unknown-once=");
        if (arg.starts_with("--grandchild=")) options.grandchild = value("--grandchild=");
        if (arg.starts_with("--detached=")) options.detached = value("--detached=");
        if (arg.starts_with("--record=")) options.record = value("--record=");
        if (arg == "--redirect") options.redirect = true;
        if (arg == "--sse") options.sse = true;
        if (arg == "--noise") options.noise = true;
    }
    start_grandchild();
    if (mode == "stdio") return serve_stdio();
    if (mode == "http") return serve_http();
    return 2;
}
