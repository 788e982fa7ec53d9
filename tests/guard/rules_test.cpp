// Every rule of the guard as a row of its table: a protected place, a threat shape, a shape of
// egress and each reason of the path rules, each held to its own example that asks and its near
// miss that runs, at a standing grant.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/tool_args.hpp"
#include "guard/egress.hpp"
#include "guard/guard.hpp"
#include "guard/protected_places.hpp"
#include "guard/threat_patterns.hpp"
#include "support/temp_home.hpp"

namespace vellumora::guard {
namespace {

// A home, a working folder and a search path of their own for every row.
class GuardRules : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::filesystem::path root = std::filesystem::canonical(dir.path());
    std::filesystem::path home = root / "u";
    testing::ScopedEnv home_env{"HOME", home.string()};
    testing::ScopedEnv tmp_env{"TMPDIR", (root / "tmp").string()};
    testing::ScopedEnv data_env{"XDG_DATA_HOME", (home / ".local" / "share").string()};
    testing::ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
    testing::ScopedEnv path_env{"PATH", "/usr/bin:/bin:" + (home / "bin").string()};

    // The reasons the guard gives at a standing grant; none when the call runs.
    std::vector<std::string> reasons(std::string_view tool, std::string_view argument) const {
        std::string given(argument);
        if (tool != "bash" && given.starts_with('~')) given = home.string() + given.substr(1);
        const std::string input = tool == "bash" ? Json{{"command", given}}.dump()
                                                 : Json{{"path", given}, {"content", ""}}.dump();
        const Json parsed = agent::parse_tool_arguments(input).value();
        GuardedCall call;
        call.tool = std::string(tool);
        call.input = input;
        call.arguments = &parsed;
        call.level = PermissionLevel::AlwaysAllow;
        const auto r = check_tool_call(default_inspectors(), call);
        if (r.decision.kind == GuardVerdict::Kind::Allow) return {};
        return r.decision.reasons;
    }
};

// The texts `text` fills each "{name}" of `reason` with, by name, in order; none when `text` is
// not that reason.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> filled(
    std::string_view reason, std::string_view text) {
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> names;
    for (std::size_t start = 0;;) {
        const auto open = reason.find('{', start);
        pieces.push_back(
            reason.substr(start, open == std::string_view::npos ? open : open - start));
        if (open == std::string_view::npos) break;
        start = reason.find('}', open) + 1;
        names.push_back(reason.substr(open + 1, start - open - 2));
    }
    if (pieces.size() == 1) {
        if (text != reason) return std::nullopt;
        return std::vector<std::pair<std::string_view, std::string_view>>{};
    }
    if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back()) ||
        text.size() < pieces.front().size() + pieces.back().size()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string_view, std::string_view>> out;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const auto next =
            i + 1 == pieces.size() ? text.size() - pieces.back().size() : text.find(pieces[i], at);
        if (next == std::string_view::npos || next < at) return std::nullopt;
        out.emplace_back(names[i - 1], text.substr(at, next - at));
        at = next + pieces[i].size();
    }
    return out;
}

// Whether `text` is `reason` with each "{name}" filled by some text.
bool fills(std::string_view reason, std::string_view text) {
    return filled(reason, text).has_value();
}

bool any_fills(std::string_view reason, const std::vector<std::string>& given) {
    return std::any_of(given.begin(), given.end(),
                       [&](const std::string& r) { return fills(reason, r); });
}

constexpr std::string_view kTouches =
    "{tool} touches {path}, which holds credentials or runs on its own. A standing permission "
    "does not cover it.";

// A path of the policy as a shell word: "~" for the home where nothing needs quoting.
std::string word(std::string_view path, const std::filesystem::path& home) {
    if (path.find(' ') == std::string_view::npos) return std::string(path);
    const std::string full =
        path.starts_with("~/") ? (home / path.substr(2)).string() : std::string(path);
    return "'" + full + "'";
}

// Every place of the policy: reading its example asks where reading the place asks, in the shell
// and with read_file (which asks for every place it opens); writing it asks; reading its near
// miss runs.
TEST_F(GuardRules, EveryProtectedPlaceAsksForItsExampleAndPassesItsNearMiss) {
    for (const auto& p : protected_places()) {
        SCOPED_TRACE(p.place);
        const std::string example = word(p.example, home);
        EXPECT_EQ(any_fills(kTouches, reasons("bash", "cat " + example)), reading_asks(p.holds))
            << p.example;
        if (reading_asks(p.holds)) {
            EXPECT_TRUE(any_fills(kTouches, reasons("read_file", p.example))) << p.example;
        }
        EXPECT_TRUE(any_fills(kTouches, reasons("bash", "cp x.txt " + example))) << p.example;
        EXPECT_TRUE(any_fills(kTouches, reasons("write_file", p.example))) << p.example;
        EXPECT_EQ(reasons("bash", "cat " + word(p.near_miss, home)), std::vector<std::string>{})
            << p.near_miss;
    }
}

// A folder of several places asks when a command reads or copies it whole, not when it lists
// it; a desktop entry asks when one is written into the folder of them.
TEST_F(GuardRules, AFolderOfSeveralPlacesAsksWhenReadWholeNotWhenListed) {
    for (const auto& p : protected_places()) {
        if (p.holds != Holds::Several) continue;
        const std::string folder(p.example);
        EXPECT_TRUE(any_fills(kTouches, reasons("bash", "cp -r " + folder + " /tmp/c"))) << folder;
        EXPECT_EQ(reasons("bash", "ls " + folder), std::vector<std::string>{}) << folder;
    }
    EXPECT_TRUE(any_fills(kTouches, reasons("bash", "cp x.desktop ~/.local/share/applications/")));
}

// Below a folder an XDG variable moved, a place asks as it does below the home.
TEST_F(GuardRules, APlaceBelowAMovedXdgFolderAsksAsBelowTheHome) {
    std::vector<std::unique_ptr<testing::ScopedEnv>> moved;
    for (const auto& x : kXdgFolders) {
        moved.push_back(std::make_unique<testing::ScopedEnv>(
            x.variable, (root / "moved" / x.variable).string()));
    }
    for (const auto& p : protected_places()) {
        if (place_base(p.place) != PlaceBase::Home) continue;
        for (const auto& x : kXdgFolders) {
            const std::string_view below = std::string_view(p.example).substr(2);
            if (!below.starts_with(x.below_home)) continue;
            const auto at = root / "moved" / x.variable / below.substr(x.below_home.size());
            EXPECT_EQ(any_fills(kTouches, reasons("bash", "cat '" + at.string() + "'")),
                      reading_asks(p.holds))
                << at;
            const std::string_view near = std::string_view(p.near_miss).substr(2);
            if (!near.starts_with(x.below_home)) continue;
            const auto beside = root / "moved" / x.variable / near.substr(x.below_home.size());
            EXPECT_EQ(reasons("bash", "cat '" + beside.string() + "'"), std::vector<std::string>{})
                << beside;
        }
    }
    // Also through a line that changes into a folder below a moved one deeper than any place's
    // name is long, where the place begins in the folder and ends in the word.
    const auto deep = root / "moved" / std::string(80, 'd');
    testing::ScopedEnv config("XDG_CONFIG_HOME", deep.string());
    const std::string cd = "cd '" + (deep / "Code" / "User").string() + "' && cat ";
    EXPECT_TRUE(any_fills(kTouches, reasons("bash", cd + "globalStorage/state.vscdb")));
    EXPECT_EQ(reasons("bash", cd + "settings.json"), std::vector<std::string>{});
}

// read_file reads where no sandbox stands, so it asks exactly where a shell read asks or where a
// contained shell command would find the place empty (a row's place, application data, a key
// file by its name); elsewhere both read alike, and the reason shows the path as the shell's
// does.
TEST_F(GuardRules, ReadFileAsksWhereAShellReadIsKeptFromThePlace) {
    struct Case {
        const char* path;
        bool shell_asks;
        bool hidden;  // from a contained command
    };
    const Case cases[] = {
        {"~/.ssh/id_ed25519", true, true},
        {"~/.config/gh/hosts.yml", true, true},
        {"~/.bashrc", true, true},
        {"~/.bash_history", false, true},
        {"~/.local/share/com.vellumora.player/vellumora.db", true, true},
        {"~/.local/share/applications/viewer.desktop", false, true},
        {"/usr/share/applications/viewer.desktop", false, false},
        {"~/project/.gitignore", false, false},
        {"~/.local/share/recently-used.xbel", false, true},
        {"~/.config/some-app/state.json", false, true},
        {"~/.cache/fontconfig/x.cache", false, false},
        {"~/.local/bin/tool", true, false},
        {"~/Downloads/server.pem", false, true},
        {"~/Downloads/old/server.pem", false, false},
        {"~/Documents/notes.txt", false, false},
        {"/etc/hostname", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!reasons("bash", std::string("cat ") + c.path).empty(), c.shell_asks) << c.path;
        const auto asked = reasons("read_file", c.path);
        EXPECT_EQ(!asked.empty(), c.shell_asks || c.hidden) << c.path;
        if (!asked.empty() && std::string_view(c.path).starts_with('~')) {
            EXPECT_NE(asked.front().find(std::string(" ") + c.path + ","), std::string::npos)
                << asked.front();
        }
    }
}

TEST_F(GuardRules, EveryThreatShapeAsksForItsExampleAndPassesItsNearMiss) {
    std::vector<ThreatPattern> rows(threat_table().begin(), threat_table().end());
    rows.insert(rows.end(), word_threat_table().begin(), word_threat_table().end());
    for (const auto& t : rows) {
        const auto scan = scan_threats(t.asks);
        EXPECT_TRUE(std::any_of(scan.matches.begin(), scan.matches.end(),
                                [&](const ThreatPattern* m) { return m->name == t.name; }))
            << t.name << ": " << t.asks;
        EXPECT_FALSE(reasons("bash", t.asks).empty()) << t.name << ": " << t.asks;
        EXPECT_EQ(reasons("bash", t.runs), std::vector<std::string>{}) << t.name << ": " << t.runs;
    }
}

TEST_F(GuardRules, EveryEgressShapeAsksForItsExampleAndPassesItsNearMiss) {
    for (const auto& e : egress_shapes()) {
        EXPECT_TRUE(any_fills(e.reason, reasons("bash", e.asks))) << e.name << ": " << e.asks;
        EXPECT_EQ(reasons("bash", e.runs), std::vector<std::string>{}) << e.name << ": " << e.runs;
    }
}

TEST_F(GuardRules, EveryPathRuleAsksForItsExampleAndPassesItsNearMiss) {
    for (const auto& r : path_rules()) {
        EXPECT_TRUE(any_fills(r.reason, reasons(r.tool, r.asks))) << r.name << ": " << r.asks;
        EXPECT_EQ(reasons(r.tool, r.runs), std::vector<std::string>{}) << r.name << ": " << r.runs;
    }
}

// Lines whose values the line itself fixes, and options read as their programs read them, run at
// a standing grant; beside each, a near miss that still asks, for the reason given.
TEST_F(GuardRules, WhatTheLineFixesRunsAndItsNearMissAsks) {
    const auto through = [](std::string_view word) {
        return "bash touches your home folder through " + std::string(word) +
               ", a path that is only known when the command runs. A standing permission does "
               "not cover it.";
    };
    struct Case {
        const char* runs;
        const char* asks;
        std::string reason;
    };
    const Case cases[] = {
        // The special parameters that stand for numbers or flags; $_ can be a path in the home.
        {"ls ~/Videos; echo rc=$?", "ls ~/Videos; cat \"$_\"", through("\"$_\"")},
        {"wc -l ~/Videos/a.srt; echo \"$? $# $$ $! $-\"", "cat ~/.local/share/dbus-$#/x",
         through("~/.local/share/dbus-$#/x")},
        // $OLDPWD and "cd -" after a change of folder that "&&" joins to them.
        {"cd ~/Documents && zip -qr $OLDPWD/notes.zip notes",
         "cd ~/Documents; zip -qr $OLDPWD/notes.zip notes", through("$OLDPWD/notes.zip")},
        {"cd ~/Documents && ls && cd - && cat notes.txt", "cd - && cat notes.txt",
         through("notes.txt")},
        // A for loop over a fixed folder's glob, judged as that glob.
        {"for f in ~/Videos/*.srt; do wc -l \"$f\"; done",
         "for f in ~/Documents/*.txt; do sed -i s/a/b/ \"$f\"; done",
         "Writes to ~/Documents/*.txt"},
        {"for f in ~/Videos/*.srt; do grep -c . \"$f\" >> counts.txt; done",
         "for f in ~/Videos/*.srt; do read -r f; cat \"$f\"; done", through("\"$f\"")},
        // awk's patterns name no path; its strings still can.
        {"awk -F' --> ' '/-->/{print $1}' ~/Videos/clip.srt",
         "awk '/-->/{print $1 > \"../times.txt\"}' ~/Videos/clip.srt",
         through("the inline code of awk")},
        // So are perl's, in a match, a substitution or a transliteration.
        {"perl -ne 'print if /-->/' ~/Videos/clip.srt | perl -pe 's/ --> /\\t/; tr/,/./'",
         "perl -ne 'print if /-->/; open(T, \">>\", \"../times.txt\")' ~/Videos/clip.srt",
         through("the inline code of perl")},
        {"ruby -ne 'print if /-->/' ~/Videos/clip.srt",
         "ruby -ne 'print if /#{Dir.home}/' ~/Videos/clip.srt", through("the inline code of ruby")},
        // tar's -C moves the members after it, never the archive.
        {"tar czf notes.tgz -C ~/Documents notes", "tar xzf notes.tgz -C ~/Documents",
         "Writes to ~/Documents"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reasons("bash", c.runs), std::vector<std::string>{}) << c.runs;
        const auto asked = reasons("bash", c.asks);
        EXPECT_NE(std::find(asked.begin(), asked.end(), c.reason), asked.end())
            << c.asks << ": " << (asked.empty() ? "runs" : asked[0]);
    }
}

// Every path a reason names exists or will be written: it is absolute, or "~/..." below the
// home, and a relative one is named where it is, in the shell tool's working folder or in the
// folder a file tool takes it in.
TEST_F(GuardRules, EveryReasonNamesAPathWhereItIs) {
    std::vector<std::string_view> templates{kTouches};
    for (const auto& r : path_rules()) templates.push_back(r.reason);
    std::vector<std::string_view> threats;
    for (const auto& t : threat_table()) threats.push_back(t.description);
    for (const auto& t : word_threat_table()) threats.push_back(t.description);
    // The path a reason names, or the paths when it names a folder too; none for another reason
    // (a threat shape's "Deletes files in your home directory" among them).
    const auto named = [&](const std::string& reason) {
        std::vector<std::string> out;
        if (std::any_of(threats.begin(), threats.end(),
                        [&](std::string_view t) { return reason.starts_with(t); })) {
            return out;
        }
        for (const auto t : templates) {
            const auto values = filled(t, reason);
            if (!values) continue;
            for (const auto& [name, value] : *values) {
                if (name == "path" || name == "folder") out.emplace_back(value);
            }
            break;
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& p : protected_places()) {
        const std::string example = word(p.example, home);
        calls.emplace_back("bash", "cat " + example);
        calls.emplace_back("bash", "cp x.txt " + example);
        calls.emplace_back("read_file", std::string(p.example));
        calls.emplace_back("write_file", std::string(p.example));
    }
    for (const auto& r : path_rules()) calls.emplace_back(r.tool, r.asks);
    for (const auto& e : egress_shapes()) calls.emplace_back("bash", e.asks);
    for (const auto& t : threat_table()) calls.emplace_back("bash", t.asks);
    for (const auto& t : word_threat_table()) calls.emplace_back("bash", t.asks);
    for (const auto& [tool, argument] : calls) {
        for (const auto& reason : reasons(tool, argument)) {
            for (const auto& path : named(reason)) {
                EXPECT_TRUE(path.starts_with('/') || path.starts_with("~/") || path == "~")
                    << tool << " " << argument << ": " << reason;
            }
        }
    }

    // The places below the home written relative to the shell's working folder, and to the
    // folder a file tool opens a relative path in.
    const auto work = root / "tmp" / "vellumora_orchestrate";
    const auto cwd = root / "cwd";
    std::filesystem::create_directories(cwd);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    for (const auto& p : protected_places()) {
        const std::string_view example = p.example;
        if (!example.starts_with("~/") || example.find(' ') != std::string_view::npos) continue;
        const std::string relative(example.substr(2));
        EXPECT_EQ(named(reasons("bash", "cp x.txt " + relative).at(0)),
                  std::vector<std::string>{(work / relative).string()})
            << relative;
        const auto opened = reasons("write_file", relative);
        EXPECT_EQ(opened.empty() ? std::vector<std::string>{} : named(opened.front()),
                  std::vector<std::string>{(cwd / relative).string()})
            << relative;
    }
    EXPECT_EQ(reasons("write_file", "./~/.git/hooks/post-commit"),
              std::vector<std::string>{"write_file touches " +
                                       (cwd / "~/.git/hooks/post-commit").string() +
                                       ", which holds credentials or runs on its own. A standing "
                                       "permission does not cover it."});
    std::filesystem::current_path(before);
    // A hook written into a clone in the working folder, and one in a folder only the running
    // shell knows, named as the command writes it.
    EXPECT_EQ(named(reasons("bash", "git clone -q ../r c && cp h c/.git/hooks/post-commit").at(0)),
              std::vector<std::string>{(work / "c/.git/hooks/post-commit").string()});
    EXPECT_EQ(named(reasons("bash", "cd \"$R\" && cp h .git/hooks/post-commit").at(0)),
              std::vector<std::string>{".git/hooks/post-commit"});
}

}  // namespace
}  // namespace vellumora::guard
