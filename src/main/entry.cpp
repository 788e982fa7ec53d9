// The program's entry. Until the window lands the program runs its back end headless: the setup
// sequence, then the main loop, until it is asked to stop (SIGINT or SIGTERM).

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "core/dotenv.hpp"
#include "core/logging.hpp"
#include "main/setup.hpp"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main() {
    using namespace vellumora;
    std::error_code ec;
    load_env_files_if_enabled(std::filesystem::current_path(ec));
    logging::init_logging({});
    logging::install_panic_hook();

    HostOptions options;
    options.real_desktop_services = true;
    options.background_tasks = true;
    Host host(options);
    if (auto r = host.setup(); !r) {
        if (auto code = host.requested_exit()) std::_Exit(*code);
        logging::fatal("Failed to setup app: " + r.error().text());
    }
    logging::info("vellumora", "started (headless back end; the window is not part of this build)");

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (!stop_requested) {
        host.loop().run_pending();
        ::usleep(50'000);
    }
    host.shutdown();
    return 0;
}
