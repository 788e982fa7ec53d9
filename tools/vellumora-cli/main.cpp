// The headless host: runs the setup sequence and calls commands through the real dispatcher and
// frame, without a window.
//
//   vellumora-cli call NAME 'JSON' [--events] [--ask]
//                                  prints the answer (exit 0) or the rejection (exit 1); a byte
//                                  answer is written out byte for byte, with no line feed after
//                                  it. With --ask, each approval request of an assistant turn is
//                                  printed at once as a line {"approval": {...}} and answered by
//                                  the next line of standard input: "allow" allows that one call,
//                                  anything else (or the end of input) declines it.
//   vellumora-cli commands [--not-built]        lists the command names
//
// Standard output carries only command answers, the approval requests of --ask and, with
// --events, the events; log records go to the log file and standard error.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/approvals.hpp"
#include "agent/chats.hpp"
#include "app/app.hpp"
#include "app/command_table.hpp"
#include "core/allocator.hpp"
#include "core/dotenv.hpp"
#include "core/environment.hpp"
#include "core/logging.hpp"
#include "core/private_memory.hpp"
#include "db/sqlite.hpp"
#include "host/desktop_services.hpp"
#include "host/setup.hpp"

namespace {

int usage() {
    std::fputs(
        "usage: vellumora-cli call NAME 'JSON' [--events] [--ask]\n"
        "       vellumora-cli commands [--not-built]\n",
        stderr);
    return 2;
}

// The events of the call, kept for --events; with --ask, an approval request is shown and
// answered from standard input as it comes (on the thread of the turn that asks, which waits for
// the answer anyway).
class CliEvents final : public vellumora::EventSink {
  public:
    explicit CliEvents(bool ask) : ask(ask) {}

    void emit(std::string_view event, std::string payload_json) override {
        if (ask && event == "orchestrate:approval") answer(payload_json);
        std::scoped_lock guard(lock);
        kept.push_back({std::string(event), std::move(payload_json)});
    }

    [[nodiscard]] std::vector<vellumora::RecordedEvent> events() const {
        std::scoped_lock guard(lock);
        return kept;
    }

    // Set once the host is set up; requests come only after that.
    vellumora::App* app = nullptr;

  private:
    void answer(const std::string& payload_json) {
        const auto request = nlohmann::json::parse(payload_json, nullptr, false);
        if (!request.is_object() || !request.contains("call_id") || app == nullptr) return;
        std::string line;
        {
            std::scoped_lock guard(input_lock);
            std::printf("%s\n", nlohmann::json{{"approval", request}}.dump().c_str());
            std::fflush(stdout);
            if (!std::getline(std::cin, line)) line.clear();
        }
        const bool allowed = line == "allow";
        auto& services = app->state<vellumora::agent::ChatServices>();
        (void)services.approvals->decide(request["call_id"].get<std::string>(), {allowed, false});
    }

    const bool ask;
    mutable std::mutex lock;
    std::mutex input_lock;
    std::vector<vellumora::RecordedEvent> kept;
};

}  // namespace

int main(int argc, char** argv) {
    // First of all: no other process of the user reads the keys this one is about to hold.
    vellumora::keep_memory_private();
    vellumora::db::configure_sqlite();
    vellumora::tune_allocator();
    using namespace vellumora;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();

    std::error_code ec;
    load_env_files_if_enabled(std::filesystem::current_path(ec));
    // Before any thread: no key the program was started with stays readable by its children.
    seal_start_environment();
    logging::LogConfig log_config;
    log_config.to_stdout = false;
    log_config.to_stderr = true;
    logging::init_logging(log_config);
    logging::install_panic_hook();

    if (args[0] == "commands") {
        bool only_not_built = args.size() > 1 && args[1] == "--not-built";
        if (!only_not_built) {
            for (const auto& e : command_table()) {
                std::printf("%.*s %s\n", static_cast<int>(e.name.size()), e.name.data(),
                            e.kind == CommandKind::Sync ? "sync" : "async");
            }
            return 0;
        }
        host::Host host;
        for (const auto& n : host.dispatcher().not_built()) std::printf("%s\n", n.c_str());
        return 0;
    }

    if (args[0] != "call" || args.size() < 2) return usage();
    bool print_events = false;
    bool ask = false;
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--events") {
            print_events = true;
        } else if (args[i] == "--ask") {
            ask = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty() || rest.size() > 2) return usage();
    const std::string& name = rest[0];
    nlohmann::json payload = nlohmann::json::object();
    if (rest.size() == 2) {
        payload = nlohmann::json::parse(rest[1], nullptr, false);
        if (payload.is_discarded()) {
            std::fprintf(stderr, "invalid JSON arguments: %s\n", rest[1].c_str());
            return 2;
        }
    }

    // Before the back end starts its threads (see prepare_desktop_service_types).
    host::prepare_desktop_service_types();
    host::HostOptions host_options;
    auto events = std::make_shared<CliEvents>(ask);
    host_options.events = events;
    host_options.real_desktop_services = true;
    host_options.background_tasks = true;
    host_options.short_run = true;
    host::Host host(host_options);
    if (auto r = host.setup(); !r) {
        // A start that stopped on purpose (a damaged database, a full disk) says why, as a
        // rejected command does.
        if (auto code = host.requested_exit()) {
            std::fprintf(stderr, "%s\n", r.error().text().c_str());
            return *code;
        }
        logging::fatal("Failed to setup app: " + r.error().text());
    }
    events->app = &host.app();
    Outcome outcome = host.call(name, std::move(payload));
    host.shutdown();

    if (print_events) {
        for (const auto& e : events->events()) {
            nlohmann::ordered_json line;
            line["event"] = e.event;
            line["payload"] = nlohmann::ordered_json::parse(e.payload_json, nullptr, false);
            std::printf("%s\n", line.dump().c_str());
        }
    }
    if (outcome.ok && outcome.bytes) {
        std::fwrite(outcome.body.data(), 1, outcome.body.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (outcome.ok) {
        std::printf("%s\n", outcome.body.c_str());
        return 0;
    }
    std::fprintf(stderr, "%s\n", outcome.body.c_str());
    return 1;
}
