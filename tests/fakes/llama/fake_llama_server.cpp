// A stand-in for the local model server program, started by the tests through LLAMA_SERVER_BIN
// and built under the name "llama-server" so that process listings show it as one. It listens on
// the --host and --port it is given and is scripted by its environment:
//   FAKE_LLAMA_ARGV       file that receives its arguments, one per line
//   FAKE_LLAMA_STDERR     number of lines "log line N" written to standard error at start
//   FAKE_LLAMA_HEALTHY    /health answers 503 this many times, then 200; "never": always 503
//   FAKE_LLAMA_EXIT_MS    exits by itself after this many milliseconds
//   FAKE_LLAMA_CHAT_LOG   file that receives each chat request's body, one per line
//   FAKE_LLAMA_REPLY      the answer's text in place of the default
// POST /v1/chat/completions answers "<think>plan</think>\n\nHello" with finish reason "stop".

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

// `text` as the body of a JSON string.
std::string json_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 8081;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--host" && i + 1 < argc) host = argv[i + 1];
        if (a == "--port" && i + 1 < argc) port = std::atoi(argv[i + 1]);
    }
    if (const char* file = env("FAKE_LLAMA_ARGV")) {
        std::ofstream out(file, std::ios::trunc);
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    }
    if (const char* n = env("FAKE_LLAMA_STDERR")) {
        for (int i = 1; i <= std::atoi(n); ++i) std::cerr << "log line " << i << '\n';
        std::cerr.flush();
    }
    const char* healthy = env("FAKE_LLAMA_HEALTHY");
    const bool never = healthy != nullptr && std::string(healthy) == "never";
    const int failures = (healthy != nullptr && !never) ? std::atoi(healthy) : 0;
    std::atomic<int> probes{0};

    httplib::Server server;
    server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
        const int n = probes.fetch_add(1);
        if (never || n < failures) {
            res.status = 503;
            res.set_content("{\"error\":\"loading model\"}", "application/json");
        } else {
            res.set_content("{\"status\":\"ok\"}", "application/json");
        }
    });
    server.Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
        if (const char* file = env("FAKE_LLAMA_CHAT_LOG")) {
            std::ofstream out(file, std::ios::app);
            out << req.body << '\n';
        }
        if (const char* reply = env("FAKE_LLAMA_REPLY")) {
            res.set_content(R"({"choices":[{"message":{"content":")" + json_escaped(reply) +
                                R"("},"finish_reason":"stop"}]})",
                            "application/json");
            return;
        }
        res.set_content(
            R"({"choices":[{"message":{"content":"<think>plan</think>\n\nHello"},"finish_reason":"stop"}]})",
            "application/json");
    });
    if (const char* ms = env("FAKE_LLAMA_EXIT_MS")) {
        std::thread([ms = std::atoi(ms)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::_Exit(3);
        }).detach();
    }
    if (!server.listen(host, port)) {
        std::cerr << "cannot listen on " << host << ":" << port << '\n';
        return 1;
    }
    return 0;
}
