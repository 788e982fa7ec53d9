// The headless host: runs the setup sequence and calls commands through the real dispatcher and
// frame, without a window.
//
//   vellumora-cli call NAME 'JSON' [--events]   prints the answer (exit 0) or the rejection
//                                                (exit 1); a byte answer is written out byte
//                                                for byte, with no line feed after it
//   vellumora-cli commands [--not-built]        lists the command names
//
// Standard output carries only command answers (and, with --events, the events); log records go
// to the log file and standard error.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
        "usage: vellumora-cli call NAME 'JSON' [--events]\n"
        "       vellumora-cli commands [--not-built]\n",
        stderr);
    return 2;
}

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
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--events") {
            print_events = true;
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
    host_options.record_events = true;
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
    Outcome outcome = host.call(name, std::move(payload));
    host.shutdown();

    if (print_events) {
        for (const auto& e : host.events()) {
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
