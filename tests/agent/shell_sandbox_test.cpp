#include "agent/shell_sandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

TEST(ContainedPlan, ScratchAndKeptFollowTheHomeAndTheTemporaryFolder) {
    struct Case {
        const char* name;
        ShellPlaces places;
        std::vector<std::string> scratch;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"a desktop",
         {"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", "/run/user/1000"},
         {"/run", "/tmp", "/run/user/1000"},
         {}},
        // The tests' home lies in the temporary folder: it is shown again, read-only.
        {"a home in the temporary folder",
         {"/tmp/t/home", "/tmp/t", "/tmp/t/vellumora_orchestrate", std::nullopt},
         {"/run", "/tmp", "/tmp/t"},
         {"/tmp/t/home"}},
        // A temporary folder elsewhere is private too; one that is the root is not taken.
        {"a temporary folder of its own",
         {"/home/ana", "/var/tmp/ana", "/var/tmp/ana/vellumora_orchestrate", std::nullopt},
         {"/run", "/tmp", "/var/tmp/ana"},
         {}},
        {"the root as the temporary folder",
         {"/home/ana", "/", "/vellumora_orchestrate", std::nullopt},
         {"/run", "/tmp"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SandboxPlan plan = contained_plan(c.places);
        EXPECT_EQ(plan.mode, SandboxMode::Contained);
        EXPECT_EQ(plan.working_folder, c.places.working.string());
        EXPECT_EQ(plan.scratch, c.scratch);
        EXPECT_EQ(plan.kept, c.kept);
    }
}

// An XDG folder set to the home, to a folder that holds it or to the working folder's is no root
// of the application state: nothing would be left of the learner's files.
TEST(ContainedPlan, NothingCoversTheHomeOrTheWorkingFolder) {
    ShellPlaces places{"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", std::nullopt};
    places.xdg = {{".config/", "/home/ana"}, {".cache/", "/home"}, {".local/state/", "/tmp"}};
    places.listed["/home/ana"] = {{"Documents", true}, {".cache", true}};
    const SandboxPlan plan = contained_plan(places);
    for (const auto& h : plan.hidden) {
        EXPECT_FALSE(h == "/home" || h == "/home/ana" || h == "/tmp") << h;
    }
    for (const auto& m : plan.masked) {
        EXPECT_FALSE(m.folder == "/home" || m.folder == "/home/ana" || m.folder == "/tmp")
            << m.folder;
    }
    EXPECT_FALSE(hiding_place(plan, "/home/ana/Documents/a.txt"));
    EXPECT_TRUE(hiding_place(plan, "/home/ana/.cache/app/x"));
}

TEST(ShellPlaces, AreTheEnvironmentsThroughTheirLinks) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "real-home");
    fs::create_symlink(dir.path() / "real-home", dir.path() / "home");
    testing::ScopedEnv home("HOME", (dir.path() / "home").string());
    testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "home" / "data").string());
    testing::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "home" / ".config").string());
    testing::ScopedEnv tmp("TMPDIR", dir.path().string());
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    testing::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    const auto places = shell_places(dir.path() / "vellumora_orchestrate");
    ASSERT_TRUE(places) << places.error().text();
    const fs::path real = fs::canonical(dir.path());
    EXPECT_EQ(places->home, real / "real-home");
    EXPECT_EQ(places->temp, real);
    EXPECT_EQ(places->working, real / "vellumora_orchestrate");
    EXPECT_FALSE(places->runtime);
    // A relative XDG_CACHE_HOME is dropped, one that names the default is no move.
    const std::map<std::string, fs::path, std::less<>> xdg = {
        {".local/share/", real / "real-home" / "data"}};
    EXPECT_EQ(places->xdg, xdg);
}

// A home laid out as on a desktop, its XDG folders moved into it (so that a contained command
// would see what they hold unless the plan hides it), with a path of every row of the policy, of
// every shown place and of every kind of key file, and the near miss of each; each path is known
// to be seen by a contained command or kept from it.
class LaidOutHome : public ::testing::Test {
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
            plant(std::string(p.example),
                  !guard::hidden_from_contained(p.holds) && seen_by_home(p.example));
            plant(std::string(p.near_miss), seen_by_home(p.near_miss));
        }
        for (const auto& s : guard::shown_places()) {
            plant(std::string(s.example), true);
            plant(std::string(s.near_miss), false);
        }
        for (const auto& k : guard::key_file_kinds()) {
            const std::string text = k.needs_private_key_line
                                         ? "mark\n[Interface]\n  PrivateKey = c2VjcmV0\n"
                                         : "mark\n";
            for (const char* folder : {"~/", "~/Downloads/", "~/Documents/", "~/Desktop/"}) {
                plant(folder + std::string(k.example), false, text);
                plant(folder + std::string(k.near_miss), true);
            }
            // Deeper files stay the learner's.
            plant("~/Documents/keys/" + std::string(k.example), true, text);
        }
        // A WireGuard profile without its key, and a public key.
        plant("~/Downloads/peer.conf", true, "mark\n[Peer]\nPublicKey = x\n");
        // Application state of apps that no row names, in each class.
        for (const char* place :
             {"~/.bitcoin/wallet.dat", "~/.electrum/wallets/default_wallet",
              "~/.config/mozilla/firefox/x/key4.db", "~/.config/msmtp/config", "~/.authinfo",
              "~/.config/isyncrc", "~/.pythonhist", "~/.ksh_hist", "~/.local/state/app/history",
              "~/.config/Cursor/User/globalStorage/state.vscdb",
              "~/.local/share/jupyter/runtime/kernel-1.json", "~/.config/tigervnc/passwd",
              "~/.cert/nm-openvpn/x.key", "~/.config/wireguard/wg0.conf",
              "~/.config/onedrive/refresh_token", "~/.passage/store/x.age", "~/.cache/app/session",
              "~/.local/share/app/state.db", "~/.bashrc"}) {
            plant(place, false);
        }
        // The learner's own files, a project's dot files among them.
        for (const char* place : {"~/Documents/thesis.txt", "~/notes.txt", "~/Videos/a.srt",
                                  "~/projects/app/.env.example", "~/projects/app/.gitignore"}) {
            plant(place, true);
        }
    }

    // Whether the home shows `path` by its place (the application state's rule alone).
    static bool seen_by_home(std::string_view path) {
        if (!path.starts_with("~/")) return true;
        return guard::home_view(path.substr(2)) != guard::HomeView::Hidden;
    }

    // `path` below the home and, for one below a folder an XDG variable moves, below the moved
    // folder too.
    std::vector<fs::path> forms(std::string_view path) const {
        std::vector<fs::path> out = {home / path.substr(2)};
        const std::string_view below = path.substr(2);
        for (const auto& [folder, to] : moved) {
            if (below.starts_with(folder)) out.push_back(to / below.substr(folder.size()));
        }
        return out;
    }

    void plant(const std::string& path, bool is_seen, const std::string& text = "mark\n") {
        for (const auto& p : forms(path)) {
            const auto [at, made] = expected.emplace(p, is_seen);
            if (!made && at->second != is_seen) {
                ADD_FAILURE() << p << " is planted both seen and hidden";
                continue;
            }
            if (made) testing::write_file(p, text);
        }
    }

    testing::TempDir dir;
    fs::path home = fs::canonical(dir.path()) / "home";
    testing::ScopedEnv home_env{"HOME", home.string()};
    testing::ScopedEnv tmp_env{"TMPDIR", fs::canonical(dir.path()).string()};
    std::map<std::string, fs::path> moved;
    std::vector<std::unique_ptr<testing::ScopedEnv>> envs;
    std::map<fs::path, bool> expected;  // each path, and whether a contained command sees it
};

TEST_F(LaidOutHome, ThePlanHidesTheApplicationStateButWhatToolsNeed) {
    const auto places = shell_places(dir.path() / kBashFolderName);
    ASSERT_TRUE(places) << places.error().text();
    const SandboxPlan plan = contained_plan(*places);
    for (const auto& [path, is_seen] : expected) {
        EXPECT_EQ(!hiding_place(plan, path.string()), is_seen) << path;
    }
}

// The same by effect: a contained command reads none of the hidden paths and all the rest.
TEST_F(LaidOutHome, AContainedCommandReadsWhatThePlanShowsAlone) {
    VELLUMORA_REQUIRE_SANDBOX();
    ShellToolOptions options;
    options.temp_folder = dir.path();
    const fs::path work = dir.path() / kBashFolderName;
    fs::create_directories(work);
    std::string hidden_list;
    std::string seen_list;
    for (const auto& [path, is_seen] : expected)
        (is_seen ? seen_list : hidden_list) += path.string() + "\n";
    testing::write_file(work / "hidden.txt", hidden_list);
    testing::write_file(work / "seen.txt", seen_list);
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

// Links as dotfile managers make them: a hidden entry that is a link hides what it leads to in
// the home, a shown one shows it (also in a hidden folder), and a folder of the application state
// that is a link shows only its shown places at its target too.
TEST(ContainedPlan, ALinkIsSeenAsItsEntryIs) {
    testing::TempDir dir;
    const fs::path home = fs::canonical(dir.path()) / "home";
    testing::ScopedEnv home_env("HOME", home.string());
    testing::ScopedEnv tmp_env("TMPDIR", fs::canonical(dir.path()).string());
    std::vector<std::unique_ptr<testing::ScopedEnv>> envs;
    for (const auto& x : guard::kXdgFolders) {
        envs.push_back(std::make_unique<testing::ScopedEnv>(x.variable, std::nullopt));
    }
    const std::pair<const char*, bool> files[] = {
        {"dotfiles/netrc", false},
        {"dotfiles/ssh/id_ed25519", false},
        {".dotfiles/gitconfig", true},
        {".dotfiles/other", false},
        {"dotfiles/config/git/config", true},
        {"dotfiles/config/gh/hosts.yml", false},
        {"dotfiles/notes.txt", true},
        {"Documents/keys/server.pem", true},
    };
    for (const auto& [path, is_seen] : files) testing::write_file(home / path, "mark\n");
    fs::create_symlink("dotfiles/netrc", home / ".netrc");
    fs::create_symlink("dotfiles/ssh", home / ".ssh");
    fs::create_symlink(".dotfiles/gitconfig", home / ".gitconfig");
    fs::create_symlink("dotfiles/config", home / ".config");
    fs::create_symlink("Documents/keys/server.pem", home / "server.pem");
    const auto places = shell_places(dir.path() / kBashFolderName);
    ASSERT_TRUE(places) << places.error().text();
    const SandboxPlan plan = contained_plan(*places);
    for (const auto& [path, is_seen] : files) {
        // The mask of a folder that is a link lies at its target: its paths are read by effect
        // below. A key file named by a link at the home's top hides what it leads to.
        if (std::string_view(path).starts_with("dotfiles/config/")) continue;
        const bool expect = is_seen && std::string_view(path) != "Documents/keys/server.pem";
        EXPECT_EQ(!hiding_place(plan, (home / path).string()), expect) << path;
    }
    for (const char* name : {".netrc", ".ssh", "server.pem", ".config/gh/hosts.yml"}) {
        EXPECT_TRUE(hiding_place(plan, (home / name).string())) << name;
    }
    EXPECT_FALSE(hiding_place(plan, (home / ".config/git/config").string()));

    VELLUMORA_REQUIRE_SANDBOX();
    ShellToolOptions options;
    options.temp_folder = dir.path();
    const auto r = run_bash_tool(
        CommandArgs{"cd ~ && for f in .netrc .ssh/id_ed25519 .gitconfig .config/git/config "
                    ".config/gh/hosts.yml dotfiles/netrc dotfiles/config/git/config "
                    "dotfiles/config/gh/hosts.yml .dotfiles/other dotfiles/notes.txt server.pem; "
                    "do l=; IFS= read -r l 2>/dev/null < $f; echo \"$f ${l:-none}\"; done"},
        options, ShellCall{});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r,
              ".netrc none\n.ssh/id_ed25519 none\n.gitconfig mark\n.config/git/config mark\n"
              ".config/gh/hosts.yml none\ndotfiles/netrc none\ndotfiles/config/git/config mark\n"
              "dotfiles/config/gh/hosts.yml none\n.dotfiles/other none\ndotfiles/notes.txt mark\n"
              "server.pem none\n");
}

// As root the system's own credential files are hidden too, a pattern's names as its folder
// holds them, and what others may not read below the system's folders of state; an ordinary
// user's plan leaves them (and a plan has no use for a row that names a place wherever it stands).
TEST(ContainedPlan, HidesTheSystemsCredentialsAsRoot) {
    ShellPlaces places{"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", std::nullopt};
    places.listed["/etc/ssh"] = {{"ssh_config"},
                                 {"ssh_host_ed25519_key"},
                                 {"ssh_host_ed25519_key.pub"},
                                 {"ssh_host_rsa_key"}};
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "an ordinary user");
        places.root = root;
        places.owner_only = root ? std::vector<std::string>{"/var/backups/shadow.bak", "/root"}
                                 : std::vector<std::string>{};
        const SandboxPlan plan = contained_plan(places);
        for (const auto& p : guard::protected_places()) {
            if (guard::place_base(p.place) != guard::PlaceBase::System) continue;
            EXPECT_EQ(hiding_place(plan, p.example).has_value(),
                      root && guard::hidden_from_contained(p.holds))
                << p.place;
            EXPECT_FALSE(hiding_place(plan, p.near_miss)) << p.place;
        }
        EXPECT_EQ(hiding_place(plan, "/etc/ssh/ssh_host_rsa_key").has_value(), root);
        EXPECT_FALSE(hiding_place(plan, "/etc/ssh/ssh_config"));
        EXPECT_EQ(hiding_place(plan, "/root/.ssh/id_rsa").has_value(), root);
        EXPECT_EQ(hiding_place(plan, "/var/backups/shadow.bak").has_value(), root);
        EXPECT_FALSE(hiding_place(plan, "/var/backups/apt.extended_states.0"));
    }
}

// The walk takes what others may not read, whole, and nothing on the way to what stays; it is
// made again only when a folder it went through changed.
TEST(PermissionWalk, HidesWhatOthersMayNotReadAndWalksAgainWhenAFolderChanges) {
    testing::TempDir dir;
    const fs::path base = fs::canonical(dir.path()) / "state";
    const auto make = [&](const fs::path& p, mode_t mode, bool folder) {
        if (folder) {
            fs::create_directories(p);
        } else {
            testing::write_file(p, "x");
        }
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    };
    make(base / "app", 0755, true);
    make(base / "app" / "public.conf", 0644, false);
    make(base / "app" / "secret.conf", 0600, false);
    make(base / "private", 0700, true);
    make(base / "private" / "inner", 0755, true);
    make(base / "search-only", 0711, true);
    make(base / "home-parent", 0700, true);
    make(base / "home-parent" / "ana", 0700, true);
    make(base / "home-parent" / "ana" / "mine.txt", 0600, false);
    make(base / "home-parent" / "other", 0700, true);
    const std::string_view bases[] = {base.c_str(), "/no/such/base"};
    const std::vector<fs::path> stay = {base / "home-parent" / "ana"};
    PermissionWalk walk;
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto first = walk.hidden(stay, bases);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(sorted(*first), (std::vector<std::string>{(base / "app" / "secret.conf").string(),
                                                        (base / "home-parent" / "other").string(),
                                                        (base / "private").string(),
                                                        (base / "search-only").string()}));
    // Unchanged folders: the same answer; a file made in a walked folder is found next time.
    EXPECT_EQ(sorted(*walk.hidden(stay, bases)), sorted(*first));
    make(base / "app" / "new.key", 0600, false);
    const auto again = walk.hidden(stay, bases);
    ASSERT_TRUE(again);
    EXPECT_NE(std::find(again->begin(), again->end(), (base / "app" / "new.key").string()),
              again->end());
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

// A path of one file system shows again wherever another mount of it shows a folder that holds
// it, and a mount of it that lies within the path whole is one of its views.
TEST(OtherViews, FollowTheMountsOfTheSameFileSystem) {
    const std::vector<MountView> desktop = {{"8:1", "/", "/"}, {"8:2", "/", "/home"}};
    struct Case {
        const char* name;
        std::vector<MountView> more;
        const char* path;
        std::vector<std::string> views;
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
        // Mounts stacked at one point: the last is the one that shows the path.
        {"a mount over the home's",
         {{"8:4", "/", "/home"}, {"8:4", "/", "/mnt/other"}},
         "/home/ana/.ssh",
         {"/mnt/other/ana/.ssh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mounts = desktop;
        mounts.insert(mounts.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(other_views(c.path, mounts), c.views);
    }
}

// The plan hides every hidden place and mask again, whole, at the second path, and leaves out a
// view that would cover the working folder.
TEST(ContainedPlan, HidesTheHomeAgainWhereAnotherMountShowsIt) {
    ShellPlaces places{"/home/ana", "/tmp", "/tmp/vellumora_orchestrate", std::nullopt};
    places.listed["/home/ana"] = {{".ssh", true}, {".config", true}, {"Documents", true}};
    places.mounts = {{"8:1", "/", "/"}, {"8:2", "/", "/home"}, {"8:2", "/ana", "/mnt/ana"}};
    const SandboxPlan plan = contained_plan(places);
    for (const char* place : {"/.ssh/id_rsa", "/.config/gh/hosts.yml", "/.config/git/config"}) {
        EXPECT_EQ(hiding_place(plan, std::string("/home/ana") + place).has_value(),
                  std::string_view(place) != "/.config/git/config")
            << place;
        EXPECT_TRUE(hiding_place(plan, std::string("/mnt/ana") + place)) << place;
    }
    EXPECT_FALSE(hiding_place(plan, "/mnt/ana/Documents/thesis.txt"));
}

std::string source(const std::string& path) {
    std::ifstream in(std::string(VELLUMORA_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README tells which places of the application state a contained command sees: the table's
// shown places, each once, and no other.
TEST(ShownPlaces, AreTheReadmesList) {
    const std::string readme = source("README.md");
    const auto start = readme.find("What ordinary tools need stays readable");
    ASSERT_NE(start, std::string::npos);
    const auto end = readme.find("\n\n", start);
    const std::string section = readme.substr(start, end - start);
    std::set<std::string> listed;
    const std::regex place("`(~/[^`]+)`");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), place);
         it != std::sregex_iterator(); ++it) {
        std::string p = (*it)[1];
        if (p.ends_with('/')) p.pop_back();
        listed.insert(p);
    }
    std::set<std::string> shown;
    for (const auto& s : guard::shown_places()) {
        std::string p(s.place);
        if (p.ends_with('/')) p.pop_back();
        shown.insert(p);
    }
    EXPECT_EQ(listed, shown);
}

}  // namespace
}  // namespace vellumora::agent
