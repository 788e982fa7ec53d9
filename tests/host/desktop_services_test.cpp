// The desktop services as the setup sequence registers and starts them.

#include "host/desktop_services.hpp"

#include <gtest/gtest.h>

#include "host/setup.hpp"
#include "shell/media_session.hpp"
#include "shell/reminders.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::host {
namespace {

// Runs the desktop services through a whole host life: register, set up, start, use through
// commands, then tear down with or without an explicit stop.
class DesktopServicesTest : public testing::TempHomeTest {};

TEST_F(DesktopServicesTest, RegisteredStartedAndStoppedWithTheHost) {
    for (bool stop_first : {true, false}) {
        Host host;
        const auto services = recording_services();
        // Goes before setup, during which the shell area's install already looks up the keep-awake
        // service.
        register_services(host.app(), services);
        ASSERT_TRUE(host.setup());
        start_services(host.app(), services);
        auto& loop = host.app().state<shell::RemindersState>();
        // Polls until the count is exactly 1, not at least 1; the commands below run only after
        // that first pass.
        ASSERT_TRUE(testing::wait_until([&] { return loop.passes() == 1; }));
        // Bodies are compared as JSON text, hence the quoted "null" here and "true" below.
        EXPECT_EQ(host.call("set_playback_keepawake", Json{{"active", true}}).body, "null");
        EXPECT_TRUE(host.app().state<shell::KeepAwakeState>().active());
        EXPECT_EQ(host.call("notify_status", Json::object()).ok, true);
        EXPECT_EQ(host.call("reminders_set_autostart", Json{{"enabled", true}}).body, "null");
        // Reads back what the previous call enabled, so the order of the two matters.
        EXPECT_EQ(host.call("reminders_get_autostart", Json::object()).body, "true");
        // Tearing the host down without stopping first must not hang either.
        if (stop_first) stop_services(host.app());
    }
}

}  // namespace
}  // namespace vellumora::host
