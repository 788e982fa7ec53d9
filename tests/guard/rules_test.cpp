// Every rule of the guard as a row of its table: a marked file, a threat shape, a shape of egress
// and each reason of the path rules, each held to its own example that asks and its near miss
// that runs, at a standing grant.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/tool_args.hpp"
#include "guard/egress.hpp"
#include "guard/guard.hpp"
#include "guard/sensitive_paths.hpp"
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

// Whether `text` is `reason` with each "{name}" filled by some text.
bool fills(std::string_view reason, std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto open = reason.find('{', start);
        pieces.push_back(
            reason.substr(start, open == std::string_view::npos ? open : open - start));
        if (open == std::string_view::npos) break;
        start = reason.find('}', open) + 1;
    }
    if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back())) return false;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = text.find(pieces[i], at);
        if (at == std::string_view::npos) return false;
        at += pieces[i].size();
    }
    return at <= text.size() - pieces.back().size() || pieces.size() == 1;
}

bool any_fills(std::string_view reason, const std::vector<std::string>& given) {
    return std::any_of(given.begin(), given.end(),
                       [&](const std::string& r) { return fills(reason, r); });
}

TEST_F(GuardRules, EveryMarkerAsksForItsFileAndPassesItsNeighbour) {
    const std::string_view touches =
        "bash touches {path}, which holds credentials or runs on its own. A standing permission "
        "does not cover it.";
    for (const auto& m : sensitive_markers()) {
        EXPECT_TRUE(any_fills(touches, reasons("bash", m.asks))) << m.marker << ": " << m.asks;
        EXPECT_EQ(reasons("bash", m.runs), std::vector<std::string>{})
            << m.marker << ": " << m.runs;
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

}  // namespace
}  // namespace vellumora::guard
