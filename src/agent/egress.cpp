#include "agent/egress.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "agent/command_text.hpp"
#include "core/logging.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

// The public hosts behind the bucket and registry forms.
constexpr std::string_view kS3Domain = "s3.amazonaws.com";
constexpr std::string_view kGcsDomain = "storage.googleapis.com";
constexpr std::string_view kNpmRegistry = "registry.npmjs.org";
constexpr std::string_view kCargoRegistry = "crates.io";

enum Pattern : std::size_t {
    kUrl,
    kGitRemote,
    kS3,
    kGcs,
    kScpHost,
    kSshHost,
    kNpmPublish,
    kCargoPublish,
    kCurlSends,
    kWgetSends,
    kPatternCount,
};

constexpr std::array<std::string_view, kPatternCount> kPatterns = {
    R"re((?i)(?:https?|ftp)://[^\s'"<>|;&)]+)re",
    R"re(git@([^:\s'"]+):)re",
    R"re(s3://([^/\s'"]+))re",
    R"re(gs://([^/\s'"]+))re",
    R"re(\b(?:scp|rsync)\s+.*?(?:\S+@)?([a-zA-Z0-9][\w.-]*):)re",
    R"re(\bssh\s+(?:-\w+\s+\S+\s+)*(?:\S+@)?([a-zA-Z0-9][\w.-]*))re",
    R"re((?:^|[;&|]\s*|\n)\s*npm\s+publish\b)re",
    R"re((?:^|[;&|]\s*|\n)\s*cargo\s+publish\b)re",
    R"re((?i)\bcurl\b[^\n]*?(-X\s*(POST|PUT|PATCH)|--data\b|--data-raw|--data-binary|\s-d\s|\s-F\s|--form\b|--upload-file|\s-T\s))re",
    R"re((?i)\bwget\b[^\n]*?(--post-data|--post-file|--body-data|--body-file))re",
};

// For each pattern, the words it cannot match without (lower case), as groups of words that
// must all occur.
const std::array<std::vector<WordGroup>, kPatternCount> kPatternWords = {{
    {{"://"}},
    {{"git@"}},
    {{"s3://"}},
    {{"gs://"}},
    {{"scp", ":"}, {"rsync", ":"}},
    {{"ssh"}},
    {{"npm", "publish"}},
    {{"cargo", "publish"}},
    // Each of its options holds one of these: "--data" "-d", "--form" and "--upload-file" "-f".
    {{"curl", "-x"}, {"curl", "-d"}, {"curl", "-f"}, {"curl", "-t"}},
    {{"wget", "--post-"}, {"wget", "--body-"}},
}};

struct CompiledPattern {
    std::optional<Regex> regex;
    CommandStarts starts = CommandStarts::Anywhere;
    std::optional<Regex> at_starts;  // for a pattern that matches only at command starts
};

const std::array<CompiledPattern, kPatternCount>& patterns() {
    static const auto compiled = [] {
        std::array<CompiledPattern, kPatternCount> out;
        for (std::size_t i = 0; i < kPatternCount; ++i) {
            auto re = Regex::compile(kPatterns[i]);
            if (re) {
                out[i].regex = std::move(*re);
                out[i].starts = command_starts_of(kPatterns[i]);
                if (out[i].starts != CommandStarts::Anywhere) {
                    if (auto a = Regex::compile(kPatterns[i], Regex::Anchoring::AtStart)) {
                        out[i].at_starts = std::move(*a);
                    }
                }
            } else {
                logging::error("agent", fmt::format("egress pattern {} failed to compile: {}",
                                                    i + 1, re.error().text()));
            }
        }
        return out;
    }();
    return compiled;
}

void add_target(EgressTargets& out, std::string target, std::string_view kind) {
    if (target.empty()) return;
    for (const auto& t : out.targets) {
        if (ascii_iequals(t.target, target)) return;
    }
    out.targets.push_back({std::move(target), std::string(kind)});
}

// The host of a web address as matched: after "://", before the path, after any user
// information, inside IPv6 brackets or before the port; lower-cased.
std::string url_host(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        rest = rest.substr(1);
        rest = rest.substr(0, rest.find(']'));
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return to_lower_unicode(rest);
}

// Whether pattern `p` matches the command; Undecided when it could not be decided.
RegexOutcome search(Pattern p, const CommandText& text) {
    const auto& c = patterns()[p];
    if (!c.regex || !text.may_hold(kPatternWords[p])) return RegexOutcome::NoMatch;
    return text.search(*c.regex, c.at_starts ? &*c.at_starts : nullptr, c.starts);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos) return true;
    }
    return false;
}

// The last word of the text between white space.
std::u32string last_word(std::string_view text) {
    const std::u32string cps = utf8_to_u32(text);
    std::size_t end = cps.size();
    while (end > 0 && is_unicode_space(cps[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_unicode_space(cps[begin - 1])) --begin;
    return cps.substr(begin, end - begin);
}

}  // namespace

EgressTargets extract_egress_targets(std::string_view command) {
    return extract_egress_targets(CommandText(command));
}

EgressTargets extract_egress_targets(const CommandText& command_text) {
    const std::string_view text = command_text.text();
    EgressTargets out;
    auto each = [&](Pattern p, auto&& take) {
        const auto& re = patterns()[p].regex;
        if (!re || !command_text.may_hold(kPatternWords[p])) return;
        if (command_text.for_each_match(*re, take) == RegexOutcome::Undecided) {
            out.undecided = true;
        }
    };
    auto group_one = [&](Pattern p, std::string_view kind, std::string_view suffix) {
        each(p, [&](const RegexMatch& m) {
            std::string target(m.group(text, 1));
            if (!suffix.empty()) target = fmt::format("{}.{}", target, suffix);
            add_target(out, std::move(target), kind);
        });
    };
    each(kUrl, [&](const RegexMatch& m) { add_target(out, url_host(m.group(text, 0)), "url"); });
    group_one(kGitRemote, "git_remote", {});
    group_one(kS3, "s3_bucket", kS3Domain);
    group_one(kGcs, "gcs_bucket", kGcsDomain);
    group_one(kScpHost, "scp_target", {});
    group_one(kSshHost, "ssh_target", {});
    for (const auto& [p, host] :
         {std::pair{kNpmPublish, kNpmRegistry}, std::pair{kCargoPublish, kCargoRegistry}}) {
        const auto r = search(p, command_text);
        if (r == RegexOutcome::Match) add_target(out, std::string(host), "package_publish");
        if (r == RegexOutcome::Undecided) out.undecided = true;
    }
    return out;
}

EgressDirection classify_egress_direction(std::string_view command) {
    return classify_egress_direction(CommandText(command));
}

EgressDirection classify_egress_direction(const CommandText& command_text) {
    const std::string_view text = command_text.text();
    const std::string lower = command_text.lowered();
    if (contains_any(lower,
                     {"git push", "git remote add", "gh repo create", "gh repo fork", "docker push",
                      "npm publish", "cargo publish", "pip upload", "twine upload", "gem push"})) {
        return EgressDirection::Outbound;
    }
    if (search(kCurlSends, command_text) == RegexOutcome::Match ||
        search(kWgetSends, command_text) == RegexOutcome::Match) {
        return EgressDirection::Outbound;
    }
    if (contains_any(lower, {"scp ", "rsync "})) {
        return last_word(text).find(U':') != std::u32string::npos ? EgressDirection::Outbound
                                                                  : EgressDirection::Inbound;
    }
    if (contains_any(
            lower, {"git clone", "git pull", "git fetch", "docker pull", "yt-dlp", "youtube-dl"})) {
        return EgressDirection::Inbound;
    }
    if (contains_any(lower, {"curl ", "wget "})) return EgressDirection::Inbound;
    return EgressDirection::Contact;
}

std::optional<std::string> egress_summary(const EgressTargets& found, const CommandText& command) {
    if (found.targets.empty()) return std::nullopt;
    std::string joined;
    for (const auto& t : found.targets) {
        if (!joined.empty()) joined += ", ";
        joined += t.target;
    }
    switch (classify_egress_direction(command)) {
        case EgressDirection::Outbound:
            return "Sends data out to " + joined;
        case EgressDirection::Inbound:
            return "Downloads from " + joined;
        case EgressDirection::Contact:
            break;
    }
    return "Contacts " + joined;
}

std::optional<std::string> egress_summary(std::string_view command) {
    const CommandText text(command);
    return egress_summary(extract_egress_targets(text), text);
}

}  // namespace vellumora::agent
