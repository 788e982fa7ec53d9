// The desktop's notification service for the end-to-end tests: owns org.freedesktop.Notifications
// on the session bus named by DBUS_SESSION_BUS_ADDRESS, prints "ready" once it does, then one
// JSON line {"summary": ..., "body": ...} for each notification it is asked to show, until its
// standard input closes.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/dbus_fakes.hpp"

int main() {
    vellumora::testing::FakeNotifications service;
    if (!service.ready()) {
        std::fputs("fake-notifications: the name was not granted\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::size_t printed = 0;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 50) > 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        const auto calls = service.calls();
        for (; printed < calls.size(); ++printed) {
            const auto& call = calls[printed];
            // Notify's arguments as recorded: app name, replaced id, icon, summary, body, timeout.
            if (call.method != "Notify" || call.args.size() < 5) continue;
            const nlohmann::json line = {{"summary", call.args[3]}, {"body", call.args[4]}};
            std::puts(line.dump().c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
