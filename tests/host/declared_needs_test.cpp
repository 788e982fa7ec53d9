// The areas table's declarations against what the areas do on the program's full setup: every
// lookup of each install and start, and the state parameters of every command, are seams the
// entry needs or provides (or its own or the kernel's states). The test program's entry holds
// each command test to the same rule as it runs (support/declared_needs.hpp).

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/area.hpp"
#include "app/command_registry.hpp"
#include "host/areas.hpp"
#include "host/setup.hpp"
#include "platform/headless/recording.hpp"
#include "support/declared_needs.hpp"
#include "support/setup_context.hpp"
#include "support/temp_home.hpp"

using vellumora::testing::ScopedEnv;

namespace vellumora::host {
namespace {

class DeclaredNeeds : public testing::TempHomeTest {
  protected:
    // What the program does with `table`: the setup with its desktop services and background
    // work, then the exit path. Answers the undeclared lookups of the setup, then those of the
    // commands' state parameters.
    std::vector<std::string> undeclared(std::span<const Area> table) {
        ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
        (void)testing::take_undeclared_lookups();
        SetupContext ctx = testing::program_setup_context();
        BackEnd back_end(std::make_shared<HeadlessMainLoop>(),
                         std::make_shared<RecordingEventSink>(), table);
        auto r = back_end.setup(ctx);
        EXPECT_TRUE(r) << r.error().text();
        std::vector<std::string> out = testing::take_undeclared_lookups();
        back_end.shutdown();
        std::vector<std::string> at_exit = testing::take_undeclared_lookups();
        EXPECT_TRUE(at_exit.empty()) << at_exit.front();

        CommandRegistry registry;
        register_area_commands(table, registry);
        for (const auto& command : registry.commands()) {
            EXPECT_NE(command.area, nullptr) << command.name << " has no area";
        }
        for (auto& text : testing::undeclared_command_states(registry)) out.push_back(text);
        return out;
    }
};

TEST_F(DeclaredNeeds, EveryAreaLooksUpOnlyWhatItsEntryDeclares) {
    for (const auto& text : undeclared(areas())) ADD_FAILURE() << text;
}

// A planted fault: the shell's entry without its needs. Its install looks up the keep-awake
// service and a command of its takes start at log-in; both are named.
TEST_F(DeclaredNeeds, AnEntryWithoutItsNeedsIsNamedWithTheTypesItLooksUp) {
    std::vector<Area> table(areas().begin(), areas().end());
    auto shell = std::ranges::find(table, std::string_view("shell"), &Area::name);
    ASSERT_NE(shell, table.end());
    shell->needs = {};
    const auto found = undeclared(table);
    const auto has = [&](std::string_view text) {
        return std::ranges::any_of(found, [&](const std::string& f) { return f == text; });
    };
    EXPECT_TRUE(
        has("area \"shell\" looks up vellumora::platform::KeepAwake, which its entry "
            "neither needs nor provides"))
        << ::testing::PrintToString(found);
    EXPECT_TRUE(
        has("reminders_get_autostart: area \"shell\" looks up "
            "vellumora::platform::Autostart, which its entry neither needs nor provides"))
        << ::testing::PrintToString(found);
    for (const auto& f : found) {
        EXPECT_NE(f.find("area \"shell\""), std::string::npos) << f;
    }
}

}  // namespace
}  // namespace vellumora::host
