#include "agent/shell_sandbox.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/shell_tool.hpp"
#include "guard/protected_places.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

// The policy's hidden places of a home that are one path each, in the policy's order.
std::vector<std::string> home_places(const std::string& home) {
    std::vector<std::string> out;
    for (const auto& p : guard::protected_places()) {
        const std::string_view path = guard::place_path(p.place);
        if (guard::hidden_from_contained(p.holds) &&
            guard::place_base(p.place) == guard::PlaceBase::Home &&
            path.find('*') == std::string_view::npos) {
            out.push_back(home + "/" + std::string(path));
        }
    }
    return out;
}

// `a`, then what of `b` it does not hold.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    for (const auto& p : b) {
        if (std::find(a.begin(), a.end(), p) == a.end()) a.push_back(p);
    }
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

// Whether `path` is a hidden path of `plan` or lies below one.
bool hidden_in(const SandboxPlan& plan, const fs::path& path) {
    return std::any_of(plan.hidden.begin(), plan.hidden.end(), [&](const std::string& h) {
        const std::string p = path.string();
        return p == h || (p.starts_with(h) && p[h.size()] == '/');
    });
}

// A home laid out with the example and the near miss of every place of the policy the sandbox
// reads, below the home and again below XDG folders moved elsewhere in it (so that a contained
// command would see them there), with what ordinary tools need beside them.
class PolicyHome : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home);
        for (const auto& x : guard::kXdgFolders) {
            const fs::path to = home / ("moved-" + std::string(x.variable));
            moved.emplace(std::string(x.below_home), to);
            envs.push_back(std::make_unique<testing::ScopedEnv>(x.variable, to.string()));
        }
        for (const auto& p : guard::protected_places()) {
            if (guard::place_base(p.place) != guard::PlaceBase::Home ||
                p.holds == guard::Holds::Several) {
                continue;
            }
            const bool hides = guard::hidden_from_contained(p.holds);
            for (const auto& example : forms(p.example)) plant(example, hides ? hidden : seen);
            for (const auto& near : forms(p.near_miss)) plant(near, seen);
        }
        for (const char* tool :
             {"~/.local/bin/tool", "~/.nvm/nvm.sh", "~/.cargo/bin/cargo", "~/.pyenv/version",
              "~/.local/share/fonts/Learner.ttf", "~/.fonts/Learner.otf",
              "~/.config/fontconfig/fonts.conf", "~/.cache/huggingface/hub/model.bin",
              "~/.cache/whisper/base.pt", "~/.local/share/argos-translate/packages/x",
              "~/.gitconfig", "~/Documents/thesis.txt", "~/projects/app/.env.example"}) {
            plant(expanded(tool), seen);
        }
    }

    fs::path expanded(std::string_view path) const {
        return path.starts_with("~/") ? home / path.substr(2) : fs::path(path);
    }
    // A path of the policy below the home and, for one below a folder an XDG variable moves,
    // below the moved folder too.
    std::vector<fs::path> forms(std::string_view path) const {
        std::vector<fs::path> out = {expanded(path)};
        if (!path.starts_with("~/")) return out;
        const std::string_view below = path.substr(2);
        for (const auto& [folder, to] : moved) {
            if (below.starts_with(folder)) out.push_back(to / below.substr(folder.size()));
        }
        return out;
    }
    void plant(const fs::path& path, std::vector<fs::path>& into) {
        testing::write_file(path, "mark\n");
        if (std::find(into.begin(), into.end(), path) == into.end()) into.push_back(path);
    }

    testing::TempDir dir;
    fs::path home = fs::canonical(dir.path()) / "home";
    testing::ScopedEnv home_env{"HOME", home.string()};
    testing::ScopedEnv tmp_env{"TMPDIR", fs::canonical(dir.path()).string()};
    std::map<std::string, fs::path> moved;
    std::vector<std::unique_ptr<testing::ScopedEnv>> envs;
    std::vector<fs::path> hidden;  // what no contained command may read
    std::vector<fs::path> seen;    // what it reads
};

// Every place the sandbox hides is in the plan, below the home and below the moved XDG folders,
// while every near miss and what tools need is not.
TEST_F(PolicyHome, ThePlanHidesEveryProtectedPlaceAndNoNearMiss) {
    const SandboxPlan plan = contained_plan(shell_places(dir.path() / kBashFolderName));
    for (const auto& p : hidden) EXPECT_TRUE(hidden_in(plan, p)) << p;
    for (const auto& p : seen) EXPECT_FALSE(hidden_in(plan, p)) << p;
}

// The same by effect: a contained command reads none of the hidden places and all the rest.
TEST_F(PolicyHome, AContainedCommandReadsNoProtectedPlaceAndEveryNearMiss) {
    VELLUMORA_REQUIRE_SANDBOX();
    ShellToolOptions options;
    options.temp_folder = dir.path();
    const fs::path work = dir.path() / kBashFolderName;
    fs::create_directories(work);
    const auto list = [&](const char* name, const std::vector<fs::path>& paths) {
        std::string text;
        for (const auto& p : paths) text += p.string() + "\n";
        testing::write_file(work / name, text);
    };
    list("hidden.txt", hidden);
    list("seen.txt", seen);
    // The shell's own reading, so that hundreds of files take no process each.
    const std::string command =
        "while IFS= read -r f; do IFS= read -r l 2>/dev/null < \"$f\" && [ \"$l\" = mark ] && "
        "echo \"read $f\"; done < hidden.txt; "
        "while IFS= read -r f; do IFS= read -r l 2>/dev/null < \"$f\" && [ \"$l\" = mark ] || "
        "echo \"missed $f\"; done < seen.txt; echo end";
    const auto r = run_bash_tool(CommandArgs{command}, options, ShellCall{});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "end\n");
}

// As root the system's own credential files are hidden too, a pattern's names as its folder
// holds them; an ordinary user's plan leaves them (and a plan has no use for a row that names a
// place wherever it stands).
TEST(ContainedPlan, HidesTheSystemsCredentialsAsRoot) {
    ShellPlaces places{"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", std::nullopt, {}};
    places.listed["/etc/ssh"] = {"ssh_config", "ssh_host_ed25519_key", "ssh_host_ed25519_key.pub",
                                 "ssh_host_rsa_key"};
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "an ordinary user");
        places.root = root;
        const SandboxPlan plan = contained_plan(places);
        for (const auto& p : guard::protected_places()) {
            if (guard::place_base(p.place) != guard::PlaceBase::System) continue;
            EXPECT_EQ(hidden_in(plan, p.example), root && guard::hidden_from_contained(p.holds))
                << p.place;
            EXPECT_FALSE(hidden_in(plan, p.near_miss)) << p.place;
        }
        EXPECT_EQ(hidden_in(plan, "/etc/ssh/ssh_host_rsa_key"), root);
        EXPECT_FALSE(hidden_in(plan, "/etc/ssh/ssh_config"));
    }
}

TEST(MountTable, ReadsEachMountsDeviceRootAndPoint) {
    const auto mounts = read_mount_table(
        "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "60 32 254:0 /home/ana\\040b /mnt/my\\040home rw - ext4 /dev/vda rw\n"
        "61 32 0:4 net:[4026532] /run/netns/x rw - nsfs nsfs rw\n"
        "damaged line\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].device, "254:0");
    EXPECT_EQ(mounts[1].root, "/home/ana b");
    EXPECT_EQ(mounts[1].point, "/mnt/my home");
}

// A path of one file system shows again wherever another mount shows a folder that holds it, and
// a mount that lies within it whole is one of its views.
TEST(OtherViews, FollowTheMountsOfTheSameFileSystem) {
    const std::vector<MountView> desktop = {{"8:1", "/", "/"}, {"8:2", "/", "/home"}};
    struct Case {
        const char* name;
        std::vector<MountView> more;
        const char* path;
        std::vector<fs::path> views;
    };
    const Case cases[] = {
        {"no second mount", {}, "/home/ana/.ssh", {}},
        {"a bind of the home", {{"8:2", "/ana", "/mnt/ana"}}, "/home/ana/.ssh", {"/mnt/ana/.ssh"}},
        {"a bind of the folder holding it",
         {{"8:2", "/", "/srv/homes"}},
         "/home/ana/.ssh",
         {"/srv/homes/ana/.ssh"}},
        {"a bind of the place itself",
         {{"8:2", "/ana/.ssh", "/mnt/keys"}},
         "/home/ana/.ssh",
         {"/mnt/keys"}},
        {"a bind of a folder within it",
         {{"8:2", "/ana/.ssh/old", "/mnt/old"}},
         "/home/ana/.ssh",
         {"/mnt/old"}},
        {"another file system's folder of the same name",
         {{"8:3", "/ana", "/mnt/ana"}},
         "/home/ana/.ssh",
         {}},
        {"a bind of another user's home", {{"8:2", "/bo", "/mnt/bo"}}, "/home/ana/.ssh", {}},
        // The home is itself a bind: the folder it shows lies in the root's file system too.
        {"a home that is a bind",
         {{"8:1", "/data/ana", "/home/ana"}},
         "/home/ana/.ssh",
         {"/data/ana/.ssh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mounts = desktop;
        mounts.insert(mounts.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(other_views(c.path, mounts), c.views);
    }
}

// The plan hides every hidden place again at the second path, and leaves out a view that would
// cover the working folder.
TEST(ContainedPlan, HidesTheHomeAgainWhereAnotherMountShowsIt) {
    ShellPlaces places{"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", std::nullopt, {}};
    places.mounts = {{"8:1", "/", "/"}, {"8:2", "/", "/home"}, {"8:2", "/ana", "/mnt/ana"}};
    const SandboxPlan plan = contained_plan(places);
    for (const auto& h : home_places("/home/ana")) {
        EXPECT_TRUE(hidden_in(plan, h)) << h;
        EXPECT_TRUE(hidden_in(plan, "/mnt/ana" + h.substr(std::string("/home/ana").size()))) << h;
    }
    EXPECT_FALSE(hidden_in(plan, "/mnt/ana/Documents/thesis.txt"));
}

}  // namespace
}  // namespace vellumora::agent
