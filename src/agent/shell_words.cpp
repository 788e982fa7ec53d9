#include "agent/shell_words.hpp"

#include <algorithm>
#include <array>

namespace vellumora::agent {
namespace {

// How deep "bash -c" strings and evals are read inside each other.
constexpr int kMaxNesting = 4;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool starts_with_home_variable(std::string_view s, std::size_t& length) {
    if (s.starts_with("${HOME}")) {
        length = 7;
        return true;
    }
    if (s.starts_with("$HOME") && (s.size() == 5 || !is_name_char(s[5]))) {
        length = 5;
        return true;
    }
    return false;
}

class Splitter {
  public:
    Splitter(std::string_view text, std::string_view home) : s(text), home(home) {}

    std::vector<ShellCommand> run() {
        while (i < s.size()) step();
        end_command();
        return std::move(out);
    }

    // The command substitutions found inside double quotes.
    std::vector<std::string> nested;

  private:
    void end_word() {
        if (!in_word) return;
        (redirect_next ? current.redirects : current.words).push_back(std::move(word));
        word.clear();
        in_word = false;
        redirect_next = false;
    }

    void end_command() {
        end_word();
        redirect_next = false;
        if (!current.words.empty() || !current.redirects.empty()) {
            out.push_back(std::move(current));
        }
        current = {};
    }

    void append(std::string_view text) {
        word += text;
        in_word = true;
    }

    // At a "$": the home variables, "$(" and "${...}"; anything else is kept as written.
    void dollar(bool quoted) {
        std::size_t length = 0;
        if (starts_with_home_variable(s.substr(i), length)) {
            append(home.empty() ? s.substr(i, length) : home);
            i += length;
            return;
        }
        if (!quoted && i + 1 < s.size() && s[i + 1] == '(') {
            end_command();
            i += 2;
            return;
        }
        if (!quoted && i + 1 < s.size() && s[i + 1] == '\'') {
            // $'...': the escapes are left as written.
            const auto close = s.find('\'', i + 2);
            const auto end = close == std::string_view::npos ? s.size() : close;
            append(s.substr(i + 2, end - (i + 2)));
            i = close == std::string_view::npos ? s.size() : close + 1;
            return;
        }
        append("$");
        ++i;
    }

    void double_quoted() {
        in_word = true;
        ++i;
        while (i < s.size() && s[i] != '"') {
            const char c = s[i];
            if (c == '\\' && i + 1 < s.size()) {
                const char next = s[i + 1];
                if (next == '\n') {
                    i += 2;
                } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
                    append(std::string_view(&s[i + 1], 1));
                    i += 2;
                } else {
                    append("\\");
                    ++i;
                }
            } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '(') {
                substitution(i + 2, ')');
            } else if (c == '`') {
                substitution(i + 1, '`');
            } else if (c == '$') {
                dollar(true);
            } else {
                append(std::string_view(&s[i], 1));
                ++i;
            }
        }
        if (i < s.size()) ++i;  // the closing quote
    }

    // A command substitution inside double quotes runs a command line of its own: its text, up
    // to the closing `close` at its own nesting depth, is kept to be read again.
    void substitution(std::size_t from, char close) {
        int depth = 0;
        std::size_t k = from;
        for (; k < s.size(); ++k) {
            if (s[k] == '\\') {
                ++k;
            } else if (close == ')' && s[k] == '(') {
                ++depth;
            } else if (s[k] == close) {
                if (depth == 0) break;
                --depth;
            }
        }
        nested.emplace_back(s.substr(from, k - from));
        i = k < s.size() ? k + 1 : s.size();
    }

    void redirection() {
        // A number right before the operator names a stream, not a word.
        if (in_word &&
            std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            word.clear();
            in_word = false;
        }
        end_word();
        ++i;
        if (i < s.size() && s[i] == '(') {  // process substitution runs a command
            end_command();
            ++i;
            return;
        }
        while (i < s.size() && (s[i] == '>' || s[i] == '<' || s[i] == '&' || s[i] == '|')) ++i;
        redirect_next = true;
    }

    void step() {
        const char c = s[i];
        switch (c) {
            case '\\':
                if (i + 1 < s.size()) {
                    if (s[i + 1] != '\n') append(std::string_view(&s[i + 1], 1));
                    i += 2;
                } else {
                    ++i;
                }
                return;
            case '\'': {
                const auto close = s.find('\'', i + 1);
                const auto end = close == std::string_view::npos ? s.size() : close;
                append(s.substr(i + 1, end - (i + 1)));
                i = close == std::string_view::npos ? s.size() : close + 1;
                return;
            }
            case '"':
                double_quoted();
                return;
            case '$':
                dollar(false);
                return;
            case '~':
                if (!in_word && !home.empty() &&
                    (i + 1 == s.size() ||
                     std::string_view("/ \t\n;&|()<>`").find(s[i + 1]) != std::string_view::npos)) {
                    append(home);
                } else {
                    append("~");
                }
                ++i;
                return;
            case '#':
                if (!in_word) {
                    while (i < s.size() && s[i] != '\n') ++i;
                    return;
                }
                append("#");
                ++i;
                return;
            case ' ':
            case '\t':
            case '\r':
                end_word();
                ++i;
                return;
            case '<':
            case '>':
                redirection();
                return;
            case '&':
                if (i + 1 < s.size() && s[i + 1] == '>') {  // "&>" and "&>>" send both streams
                    end_word();
                    ++i;
                    redirection();
                    return;
                }
                end_command();
                ++i;
                return;
            case '\n':
            case ';':
            case '|':
            case '(':
            case ')':
            case '`':
                end_command();
                ++i;
                return;
            default:
                append(std::string_view(&s[i], 1));
                ++i;
                return;
        }
    }

    std::string_view s;
    std::string_view home;
    std::size_t i = 0;
    std::vector<ShellCommand> out;
    ShellCommand current;
    std::string word;
    bool in_word = false;
    bool redirect_next = false;
};

bool is_assignment(std::string_view w) {
    const auto eq = w.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    if (w[0] >= '0' && w[0] <= '9') return false;
    return std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(eq), is_name_char);
}

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

// The shells whose "-c" string is a command line of its own.
bool is_shell(std::string_view program) {
    return one_of(program, {"bash", "sh", "dash", "zsh", "ksh", "mksh", "ash"});
}

void split_into(std::string_view text, std::string_view home, int depth,
                std::vector<ShellCommand>& out) {
    Splitter splitter(text, home);
    auto commands = splitter.run();
    for (auto& command : commands) {
        const auto& words = command.words;
        const std::size_t p = program_index(words);
        std::vector<std::string> inner;
        if (depth < kMaxNesting && p < words.size()) {
            const auto program = program_name(words[p]);
            if (is_shell(program)) {
                for (std::size_t k = p + 1; k + 1 < words.size(); ++k) {
                    const auto& w = words[k];
                    if (w.size() < 2 || w[0] != '-' || w[1] == '-') break;
                    if (w.find('c') != std::string::npos) {
                        inner.push_back(words[k + 1]);
                        break;
                    }
                }
            } else if (program == "eval") {
                std::string joined;
                for (std::size_t k = p + 1; k < words.size(); ++k) {
                    if (!joined.empty()) joined += ' ';
                    joined += words[k];
                }
                inner.push_back(std::move(joined));
            }
        }
        out.push_back(std::move(command));
        for (const auto& code : inner) split_into(code, home, depth + 1, out);
    }
    if (depth < kMaxNesting) {
        for (const auto& code : splitter.nested) split_into(code, home, depth + 1, out);
    }
}

}  // namespace

std::vector<ShellCommand> shell_commands(std::string_view text, std::string_view home) {
    std::vector<ShellCommand> out;
    split_into(text, home, 0, out);
    return out;
}

std::string_view program_name(std::string_view word) {
    const auto slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

std::size_t program_index(const std::vector<std::string>& words) {
    std::size_t i = 0;
    // The options of each runner that take the next word as their value.
    const auto skip_options = [&](std::initializer_list<std::string_view> with_value) {
        while (i < words.size() && words[i].size() > 1 && words[i][0] == '-') {
            if (words[i] == "--") {
                ++i;
                return;
            }
            i += one_of(words[i], with_value) ? 2 : 1;
        }
    };
    while (i < words.size()) {
        const std::string_view w = words[i];
        if (is_assignment(w) ||
            one_of(w, {"!", "{", "}", "then", "do", "else", "elif", "if", "while", "until"})) {
            ++i;
            continue;
        }
        const auto name = program_name(w);
        if (one_of(name, {"sudo", "doas"})) {
            ++i;
            skip_options({"-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U", "-T"});
        } else if (name == "env") {
            ++i;
            skip_options({"-u", "-C", "-S", "--unset", "--chdir", "--split-string"});
        } else if (one_of(name, {"nice", "ionice", "chrt"})) {
            ++i;
            skip_options({"-n", "-c", "-p"});
        } else if (name == "timeout") {
            ++i;
            skip_options({"-s", "-k", "--signal", "--kill-after"});
            if (i < words.size()) ++i;  // the duration
        } else if (name == "xargs") {
            ++i;
            skip_options({"-I", "-i", "-n", "-P", "-L", "-l", "-d", "-E", "-e", "-s", "-a"});
        } else if (one_of(name, {"command", "builtin", "exec", "nohup", "setsid", "stdbuf", "time",
                                 "unbuffer", "nocache"})) {
            ++i;
            skip_options({"-a"});
        } else {
            return i;
        }
    }
    return words.size();
}

std::string expand_home(std::string_view path, std::string_view home) {
    if (home.empty()) return std::string(path);
    if (path == "~" || path.starts_with("~/"))
        return std::string(home) + std::string(path.substr(1));
    std::size_t length = 0;
    if (starts_with_home_variable(path, length)) {
        return std::string(home) + std::string(path.substr(length));
    }
    return std::string(path);
}

std::string lexically_normal(std::string_view path) {
    std::vector<std::string_view> kept;
    std::string_view rest = path;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    const bool absolute = path.starts_with('/');
    std::string joined;
    for (const auto segment : kept) {
        if (!joined.empty() || absolute) joined += '/';
        joined += segment;
    }
    if (joined.empty() && absolute) joined = "/";
    return joined;
}

}  // namespace vellumora::agent
