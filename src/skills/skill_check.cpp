/*
 * Checks a skill without changing it and turns what it finds into JSON or into text for the agent.
 * review_skill loads the skill and passes its description, body and the current PATH to
 * run_static_checks, which puts the description's finding ahead of those for the commands that
 * extract_commands pulls from the body. With a review wanted, review_finding then asks the model,
 * showing it the static findings so that it need not repeat them, and its answer is appended last.
 * The functions share no mutable state; what they hand on travels in arguments and results.
 */
#include "skills/skill_check.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/chat.hpp"
#include "llm/llm_provider.hpp"
#include "llm/reasoning.hpp"

namespace vellumora::skills {
namespace {

// Both bounds are inclusive and count code points: 251 already gives the notice about the limit
// and 39 still counts as short, so 40 to 250 give no finding.
constexpr std::size_t kLongDescription = 251;
constexpr std::size_t kShortDescription = 39;

// The reserved words and built-in commands of bash, and the test brackets: never looked up.
constexpr std::array<std::string_view, 83> kShellWords = {
    "if",        "then",     "else",     "elif",    "fi",       "case",    "esac",     "for",
    "select",    "while",    "until",    "do",      "done",     "in",      "function", "time",
    "coproc",    "[[",       "]]",       "!",       "{",        "}",       ".",        ":",
    "[",         "alias",    "bg",       "bind",    "break",    "builtin", "caller",   "cd",
    "command",   "compgen",  "complete", "compopt", "continue", "declare", "dirs",     "disown",
    "echo",      "enable",   "eval",     "exec",    "exit",     "export",  "false",    "fc",
    "fg",        "getopts",  "hash",     "help",    "history",  "jobs",    "kill",     "let",
    "local",     "logout",   "mapfile",  "popd",    "printf",   "pushd",   "pwd",      "read",
    "readarray", "readonly", "return",   "set",     "shift",    "shopt",   "source",   "suspend",
    "test",      "times",    "trap",     "true",    "type",     "typeset", "ulimit",   "umask",
    "unalias",   "unset",    "wait"};

// Lower case only, because extract_commands lowers a fence's tag before it searches here; an entry
// with a capital would never match.
constexpr std::array<std::string_view, 5> kShellTags = {"sh", "zsh", "bash", "shell", "console"};

// Exact, case-sensitive match: "cd" is a shell word, "CD" is not and would be looked up on the
// PATH.
bool is_shell_word(std::string_view w) {
    return std::find(kShellWords.begin(), kShellWords.end(), w) != kShellWords.end();
}

// Removes every leading and trailing `c`, not one matched pair: "\"\"ls\"" becomes "ls". The
// result views the caller's text.
std::string_view strip_both(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

// The first word of a piece of a command line, if it names a command.
std::optional<std::string> command_word(std::string_view part) {
    // Decoded to code points so that spaces outside ASCII also end a word.
    const std::u32string cps = utf8_to_u32(part);
    std::size_t b = 0;
    while (b < cps.size() && is_unicode_space(cps[b])) ++b;
    std::size_t e = b;
    while (e < cps.size() && !is_unicode_space(cps[e])) ++e;
    // For a blank part b and e both equal the length; substr allows that start and gives an empty
    // word, which is turned away below.
    const std::string word_text = u32_to_utf8(std::u32string_view(cps).substr(b, e - b));
    // `word` views word_text, so word_text must stay alive until the copy is made in the return.
    std::string_view word = word_text;
    while (!word.empty() && word.front() == '$') word.remove_prefix(1);
    word = strip_both(strip_both(word, '"'), '\'');
    // The emptiness test has to come before front() below, which is undefined on an empty view. A
    // word with "=" is taken for an assignment, so a part starting with "A=1" yields no command.
    if (word.empty() || word.find('=') != std::string_view::npos) return std::nullopt;
    // A first character from this set marks an option, a redirection, a placeholder or a brace
    // group rather than a program: "-v", ">out" and "{name}" are all passed over.
    if (std::string_view("-<>%{").find(word.front()) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(word);
}

// Cuts at every single character listed in `separators` and keeps empty pieces: "a|b;" with "|;"
// gives "a", "b" and "". The pieces view `s`, which must outlive them.
std::vector<std::string_view> split_any(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop goes one past the end so that the last piece is pushed too; testing i == s.size()
    // first keeps s[i] in range.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Cuts at the whole of `sep`, unlike split_any, and also keeps empty pieces. `sep` must not be
// empty: find would then keep matching at the same position and the loop would not end.
std::vector<std::string_view> split_text(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

// One "- " line per finding with no newline at the end, so that the review prompt and both notices
// can set the list into their own layout.
std::string message_lines(const std::vector<SkillCheckFinding>& findings) {
    std::string out;
    for (const auto& f : findings) {
        if (!out.empty()) out += '\n';
        out += "- " + f.message;
    }
    return out;
}

// Returns nullopt for a step that fails as well as for a skill the model finds sound, so the
// caller cannot tell the two apart.
std::optional<SkillCheckFinding> review_finding(platform::CredentialStore& secrets,
                                                const llm::ModelsFolder& models,
                                                std::string_view name, std::string_view body,
                                                const std::vector<SkillCheckFinding>& found) {
    auto provider = llm::resolve_active_provider(secrets, models);
    if (!provider) return std::nullopt;
    llm::ChatRequestOptions options;
    options.max_tokens = 400;
    options.temperature = 0.2f;
    const std::vector<llm::WireMessage> messages{
        llm::WireMessage{"user", build_review_prompt(name, body, found), {}, {}}};
    auto reply = llm::chat_completion(*provider, messages, options);
    if (!reply || !reply->content || reply->content->empty()) return std::nullopt;
    // Reasoning has to go before the test below: is_clean_review accepts only two letters and one
    // mark, so leftover thinking in front of "OK" would become a finding.
    const std::string text = llm::strip_think_blocks(*provider, *reply->content).answer;
    if (text.empty() || is_clean_review(text)) return std::nullopt;
    // The whole answer becomes a single finding, even when the model lists three problems on three
    // lines.
    return warn_finding("review", text);
}

}  // namespace

// nlohmann's library finds this overload by argument type, so it must stay in the namespace of
// SkillCheckFinding. Keys keep the order in which they are set here.
void to_json(nlohmann::ordered_json& j, const SkillCheckFinding& f) {
    j = OrderedJson::object();
    j["kind"] = f.kind;
    j["severity"] = f.severity;
    j["message"] = f.message;
}

void to_json(nlohmann::ordered_json& j, const SkillCheckResult& r) {
    j = OrderedJson::object();
    j["name"] = r.name;
    OrderedJson list = OrderedJson::array();
    // push_back converts each finding through the to_json above. The list is written even when
    // empty, so "findings" is always an array.
    for (const auto& f : r.findings) list.push_back(f);
    j["findings"] = std::move(list);
}

SkillCheckFinding warn_finding(std::string kind, std::string message) {
    return {std::move(kind), "warn", std::move(message)};
}

std::optional<SkillCheckFinding> check_description_length(std::string_view description) {
    // Code points rather than bytes: a description of 100 two-byte letters counts as 100, not 200.
    const std::size_t n = count_code_points(description);
    if (n >= kLongDescription) {
        return SkillCheckFinding{
            "description-length", "info",
            fmt::format("The description is {} characters, close to the 300 limit \u2014 another "
                        "trigger phrase would be rejected.",
                        n)};
    }
    if (n <= kShortDescription) {
        return warn_finding(
            "description-length",
            fmt::format("The description is only {} characters. Short descriptions rarely match a "
                        "real request, so the skill may never fire.",
                        n));
    }
    return std::nullopt;
}

// Walks the body line by line with two flags: in_shell, whether the line lies in a shell block,
// and continuation, whether the command line before it ended in a backslash. For "cat a.txt | jq .
// && ls" the cut at "|" gives two pieces, the cut at "&&" splits the second, and the words are
// "cat", "jq" and "ls".
std::vector<std::string> extract_commands(std::string_view body) {
    std::vector<std::string> out;
    bool in_shell = false;
    bool continuation = false;
    for (std::string_view raw : split_text(body, "\n")) {
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string line = trim_unicode(raw);
        if (line.starts_with("```")) {
            // Inside a shell block any fence closes it, whatever follows the backticks. The end of
            // another block, such as "```python", comes through the else branch: its empty tag
            // matches nothing, so in_shell stays false.
            if (in_shell) {
                in_shell = false;
            } else {
                std::string_view tag = line;
                while (tag.starts_with('`')) tag.remove_prefix(1);
                // The rest of the fence line must equal a tag once trimmed and lowered: "``` Bash"
                // opens a shell block.
                const std::string lowered = to_lower_unicode(trim_unicode(tag));
                in_shell =
                    std::find(kShellTags.begin(), kShellTags.end(), lowered) != kShellTags.end();
            }
            // Without this reset, a block whose last line ends in a backslash would swallow the
            // first command of the next block.
            continuation = false;
            continue;
        }
        // The empty test also protects the front() and back() calls on this line and the next.
        if (!in_shell || line.empty() || line.front() == '#') continue;
        const bool ends_continued = line.back() == '\\';
        // A continued line holds arguments, not a command, and its own ending decides about the
        // line after it. From "curl \", "-o x \", "url" and "ls" only "curl" and "ls" are taken.
        if (continuation) {
            continuation = ends_continued;
            continue;
        }
        continuation = ends_continued;
        // "a || b" leaves an empty piece between the two bars, for which command_word returns
        // nothing.
        for (const auto piece : split_any(line, "|;")) {
            for (const auto part : split_text(piece, "&&")) {
                auto word = command_word(part);
                if (word && std::find(out.begin(), out.end(), *word) == out.end()) {
                    out.push_back(std::move(*word));
                }
            }
        }
    }
    return out;
}

std::vector<SkillCheckFinding> run_static_checks(std::string_view description,
                                                 std::string_view body,
                                                 std::string_view path_text) {
    std::vector<SkillCheckFinding> out;
    if (auto f = check_description_length(description)) out.push_back(std::move(*f));
    for (const auto& command : extract_commands(body)) {
        // Shell words are tested first, which spares them the PATH lookup.
        if (is_shell_word(command) || find_in_path(command, path_text)) continue;
        // The slash picks the advice: an unfound "./run.sh" is reported as a path that points
        // nowhere, an unfound "jq" as a program to install.
        if (command.find('/') != std::string::npos) {
            out.push_back(warn_finding(
                "unresolved-path",
                fmt::format("`{}` does not exist. The agent's shell runs in a temporary directory, "
                            "so a relative path like this points nowhere \u2014 use an absolute "
                            "path or ask the user where the tool lives.",
                            command)));
        } else {
            out.push_back(warn_finding(
                "missing-command",
                fmt::format("`{}` is not on this app's PATH, so the skill will fail here. Have the "
                            "skill check for it and tell the user how to install it.",
                            command)));
        }
    }
    return out;
}

std::string build_review_prompt(std::string_view name, std::string_view body,
                                const std::vector<SkillCheckFinding>& findings) {
    // The fallback sentence keeps the prompt's section on known problems from being blank.
    const std::string known =
        findings.empty() ? std::string("None found by automated checks.") : message_lines(findings);
    // The placeholders are filled in the order known, name, body; reordering the text means
    // reordering the arguments.
    return fmt::format(
        "You are reviewing a saved skill \u2014 a set of instructions an AI agent will follow "
        "later on this user's own computer. Predict what will actually go wrong on a real "
        "run.\n\nFocus on consequences a reader would miss: commands whose flags produce a wrong "
        "or wasteful result (file sizes, quality, overwritten data), steps that assume state "
        "earlier steps did not create, and instructions vague enough that a weaker model would "
        "skip them. Ignore style.\n\nAlready known from automated checks (do not repeat "
        "these):\n{}\n\nReply with at most three findings, one line each, most serious first, "
        "each naming the concrete consequence. If the skill looks sound, reply exactly: "
        "OK\n\nSkill \"{}\":\n---\n{}\n---",
        known, name, body);
}

bool is_clean_review(std::string_view reply) {
    // Only one mark is dropped, so "Ok." passes while "OK!!" still has three characters and counts
    // as a problem. The size test comes before the two index reads.
    if (reply.ends_with('.') || reply.ends_with('!')) reply.remove_suffix(1);
    return reply.size() == 2 && (reply[0] == 'o' || reply[0] == 'O') &&
           (reply[1] == 'k' || reply[1] == 'K');
}

// Starts with a blank line so that it can be appended directly to the agent's reply.
std::string skill_check_message(const std::vector<SkillCheckFinding>& findings) {
    if (findings.empty()) return {};
    return fmt::format(
        "\n\nAn automatic check of the saved skill found problems:\n{}\nTell the user about these "
        "plainly and offer to fix them \u2014 the skill is saved either way.",
        message_lines(findings));
}

// Differs from skill_check_message in telling the agent to stop, which keeps it from answering
// each report with another update.
std::string skill_check_report(const std::vector<SkillCheckFinding>& findings) {
    if (findings.empty()) return {};
    return fmt::format(
        "\n\nChecks still report:\n{}\nReport this to the user and stop. Do not call update_skill "
        "again unless they ask you to.",
        message_lines(findings));
}

Result<SkillCheckResult> review_skill(const SkillsState& state, platform::CredentialStore& secrets,
                                      const llm::ModelsFolder& models, std::string_view name,
                                      bool review) {
    const SkillDetail skill = TRY(get_skill(state, name));
    // getenv returns null when PATH is unset, and a string_view must not be built from null; an
    // empty path is used then.
    const char* path = std::getenv("PATH");
    SkillCheckResult out{skill.summary.name,
                         run_static_checks(skill.summary.description, skill.body,
                                           path ? std::string_view(path) : std::string_view())};
    if (review) {
        // out.findings goes in while it holds only the static findings, and the review is added
        // once the prompt has been built from them.
        if (auto f =
                review_finding(secrets, models, skill.summary.name, skill.body, out.findings)) {
            out.findings.push_back(std::move(*f));
        }
    }
    return out;
}

}  // namespace vellumora::skills
