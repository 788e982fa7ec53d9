#include "agent/shell_sandbox.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> home_places(const std::string& home) {
    std::vector<std::string> out;
    for (std::string_view place : kHiddenHomePlaces) out.push_back(home + "/" + std::string(place));
    return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ContainedPlan, ScratchKeptAndHiddenFollowTheHomeAndTheTemporaryFolder) {
    struct Case {
        const char* name;
        ShellPlaces places;
        std::vector<std::string> scratch;
        std::vector<std::string> kept;
        std::vector<std::string> hidden;
    };
    const std::vector<std::string> desktop_program = {
        "/home/ana/.local/share/com.vellumora.player", "/home/ana/.cache/com.vellumora.player",
        "/home/ana/.config/vellumora", "/home/ana/.cache/vellumora"};
    const Case cases[] = {
        {"a desktop",
         {"/home/ana",
          "/tmp",
          "/tmp/vellumora_orchestrate",
          "/run/user/1000",
          {desktop_program.begin(), desktop_program.end()}},
         {"/run", "/tmp", "/run/user/1000"},
         {},
         joined(desktop_program, home_places("/home/ana"))},
        // The tests' home lies in the temporary folder: it is shown again, read-only.
        {"a home in the temporary folder",
         {"/tmp/t/home",
          "/tmp/t",
          "/tmp/t/vellumora_orchestrate",
          std::nullopt,
          {"/tmp/t/home/.local/share/com.vellumora.player"}},
         {"/run", "/tmp", "/tmp/t"},
         {"/tmp/t/home"},
         joined({"/tmp/t/home/.local/share/com.vellumora.player"}, home_places("/tmp/t/home"))},
        // A temporary folder elsewhere is private too; one that is the root is not taken.
        {"a temporary folder of its own",
         {"/home/ana", "/var/tmp/ana", "/var/tmp/ana/vellumora_orchestrate", std::nullopt, {}},
         {"/run", "/tmp", "/var/tmp/ana"},
         {},
         home_places("/home/ana")},
        {"the root as the temporary folder",
         {"/home/ana", "/", "/vellumora_orchestrate", std::nullopt, {}},
         {"/run", "/tmp"},
         {},
         home_places("/home/ana")},
        // A program folder set to the home itself, or above it, would hide the home whole.
        {"program folders that hold the home",
         {"/home/ana",
          "/tmp",
          "/tmp/vellumora_orchestrate",
          std::nullopt,
          {"/home/ana", "/home", "/home/ana/.cache/com.vellumora.player"}},
         {"/run", "/tmp"},
         {},
         joined({"/home/ana/.cache/com.vellumora.player"}, home_places("/home/ana"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SandboxPlan plan = contained_plan(c.places);
        EXPECT_EQ(plan.mode, SandboxMode::Contained);
        EXPECT_EQ(plan.working_folder, c.places.working.string());
        EXPECT_EQ(plan.scratch, c.scratch);
        EXPECT_EQ(plan.kept, c.kept);
        EXPECT_EQ(plan.hidden, c.hidden);
    }
}

TEST(ShellPlaces, AreTheEnvironmentsThroughTheirLinks) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "real-home");
    fs::create_symlink(dir.path() / "real-home", dir.path() / "home");
    testing::ScopedEnv home("HOME", (dir.path() / "home").string());
    testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "home" / "data").string());
    testing::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    testing::ScopedEnv tmp("TMPDIR", dir.path().string());
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const ShellPlaces places = shell_places(dir.path() / "vellumora_orchestrate");
    const fs::path real = fs::canonical(dir.path());
    EXPECT_EQ(places.home, real / "real-home");
    EXPECT_EQ(places.temp, real);
    EXPECT_EQ(places.working, real / "vellumora_orchestrate");
    EXPECT_FALSE(places.runtime);
    // The cache folder of a relative XDG_CACHE_HOME falls back to the home's.
    const std::vector<fs::path> program = {real / "real-home" / "data" / "com.vellumora.player",
                                           real / "real-home" / ".cache" / "com.vellumora.player",
                                           real / "real-home" / ".config" / "vellumora",
                                           real / "real-home" / ".cache" / "vellumora"};
    EXPECT_EQ(places.program, program);
}

}  // namespace
}  // namespace vellumora::agent
