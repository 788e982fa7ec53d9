/*
 * Walks the words of one simple command with the help of the program table's option readings.
 * program_start steps over assignments, reserved words and runners until it reaches the real
 * program, noting a runner's folder and command line as word positions on its way. carried_by
 * takes that result and collects the commands held in the words, with helpers that append to one
 * Carried: text still to be split goes to lines, words already split go to parts as ranges.
 * Positions and ranges are indexes, so both calls need the same words vector.
 */
#include "guard/program_words.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "guard/options.hpp"
#include "guard/programs.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Joins with single blanks, as eval does with its arguments, so the result is a line to be split
// afresh: the operands "ls" and "-l x" give "ls -l x".
std::string joined_operands(const OptionReading& r) {
    std::string out;
    for (const auto k : r.operands) {
        if (!out.empty()) out += ' ';
        out += r.words[k];
    }
    return out;
}

// find's -exec, -execdir, -ok and -okdir: the words up to ";" or "+", each "{}" a file found.
void exec_words(const OptionReading& r, Carried& out) {
    const auto& words = r.words;
    for (const auto& o : r.options) {
        if (!one_of(o.text, " -exec -execdir -ok -okdir ")) continue;
        std::size_t end = o.word + 1;
        while (end < words.size() && words[end] != ";" && words[end] != "+") ++end;
        // For `find . -exec rm {} ;` the option is word 2 and ";" word 5, which gives the part 3
        // to 5: "rm {}". An -exec with nothing before its end adds no part.
        if (end > o.word + 1) out.parts.push_back({o.word + 1, end, true});
    }
}

// ssh's options that run a local command: -o ProxyCommand=..., LocalCommand, ...
void ssh_commands(const OptionReading& r, Carried& out) {
    for (const auto& o : r.options) {
        if (o.letter != 'o' || !o.value) continue;
        const std::string_view option = *o.value;
        const auto sep = option.find_first_of("= \t");
        if (sep == npos) continue;
        // ssh ignores letter case in option names, hence the lowering before the lookup.
        if (one_of(ascii_lower(option.substr(0, sep)),
                   " proxycommand localcommand knownhostscommand remotecommand ")) {
            out.lines.emplace_back(option.substr(sep + 1));
        }
    }
}

// git's -c settings whose value is a command: core.sshCommand, alias.x=!..., core.pager, ...
void git_commands(const OptionReading& r, Carried& out) {
    for (const auto& o : r.options) {
        // Only a "-c" before the subcommand is a setting; in `git commit -c HEAD` it belongs to
        // commit. Without a subcommand, npos lets each position pass.
        if (o.letter != 'c' || !o.value || o.word >= r.subcommand.value_or(npos)) continue;
        const std::string_view setting = *o.value;
        const auto eq = setting.find('=');
        if (eq == npos) continue;
        const std::string key = ascii_lower(setting.substr(0, eq));
        auto value = setting.substr(eq + 1);
        // The key is already in lower case, so the ending "command" also catches core.sshCommand.
        if (key.ends_with("command") || key.starts_with("alias.") ||
            one_of(key,
                   " core.pager core.editor core.fsmonitor core.askpass sequence.editor "
                   "gpg.program diff.external ")) {
            if (value.starts_with('!')) value.remove_prefix(1);
            out.lines.emplace_back(value);
        }
    }
}

// A command given to the debugger to run first: its "shell" and "!" run a command line.
void debugger_commands(const OptionReading& r, std::string_view names, Carried& out) {
    for (const auto& o : r.options) {
        if (!o.value || !option_is(o, names)) continue;
        const std::string_view command = trim_blanks(*o.value);
        if (command.starts_with('!')) {
            out.lines.emplace_back(command.substr(1));
        } else if (command.starts_with("shell ") || command.starts_with("shell\t")) {
            // Both prefixes are six characters long, so one cut fits the blank and the tab.
            out.lines.emplace_back(command.substr(6));
        }
    }
}

// An editor command given to run at its start (its `names`, "-c" and "--cmd", and "+"): its "!"
// runs a command line (also ":r !", ":%!", ":w !"), but the forced write ":w!" only writes.
void editor_commands(const OptionReading& r, std::string_view names, Carried& out) {
    std::vector<std::string_view> commands;
    for (const auto& o : r.options) {
        if (o.value && option_is(o, names)) commands.push_back(*o.value);
    }
    for (const auto k : r.operands) {
        const std::string_view w = r.words[k];
        if (w.size() > 1 && w[0] == '+') commands.push_back(w.substr(1));
    }
    for (std::string_view command : commands) {
        while (!command.empty() && (command[0] == ':' || command[0] == ' ')) {
            command.remove_prefix(1);
        }
        const auto bang = command.find('!');
        if (bang == npos) continue;
        const auto before = command.substr(0, bang);
        // What stands before "!" may only be a range, "r" or "w" with blanks: "%!sort" gives
        // "sort" and "w !sh" gives "sh", but "w!" ends in "w" and is passed over.
        if (!before.ends_with('w') && before.find_first_not_of(" %.,$rw0123456789") == npos) {
            out.lines.emplace_back(command.substr(bang + 1));
        }
    }
}

// sqlite3's dot commands given as arguments or with its `names` (-cmd): ".shell" and ".system"
// run a command line.
void sqlite_commands(const OptionReading& r, std::string_view names, Carried& out) {
    std::vector<std::string_view> given;
    for (const auto k : r.operands) given.emplace_back(r.words[k]);
    for (const auto& o : r.options) {
        if (o.value && option_is(o, names)) given.push_back(*o.value);
    }
    for (std::string_view w : given) {
        while (!w.empty() && w[0] == ' ') w.remove_prefix(1);
        for (const std::string_view dot : {".shell ", ".system "}) {
            if (w.starts_with(dot)) out.lines.emplace_back(w.substr(dot.size()));
        }
    }
}

// The values of the options that hold a command line ("su -c", "rsync -e", "zip -TT",
// "tar --checkpoint-action=exec=...").
void option_commands(const OptionReading& r, std::string_view names, Carried& out) {
    for (const auto& o : r.options) {
        if (!o.value || !option_is(o, names)) continue;
        std::string_view value = *o.value;
        // "--checkpoint-action=exec=ls" has the value "exec=ls" and gives "ls"; a value without
        // that prefix is kept whole.
        if (value.starts_with("exec=")) value.remove_prefix(5);
        out.lines.emplace_back(value);
    }
}

}  // namespace

bool is_assignment(std::string_view w) {
    const auto eq = w.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    if (!is_name_start(w[0])) return false;
    auto name = w.substr(0, eq);
    if (name.ends_with('+')) name.remove_suffix(1);  // NAME+=value
    return !name.empty() && std::all_of(name.begin(), name.end(), is_name_char);
}

ProgramStart program_start(const std::vector<std::string>& words) {
    ProgramStart out;
    std::size_t i = 0;
    while (i < words.size()) {
        if (is_assignment(words[i]) ||
            one_of(words[i], " ! { } then do else elif if while until coproc ")) {
            ++i;
            continue;
        }
        const auto r = read_options(words, i);
        if (!(r.roles & kWraps)) break;
        // The flag stays set through later runners, so `xargs sudo rm` still counts as fed from
        // input.
        if (r.roles & kFromInput) out.from_input = true;
        // The folder a runner moves to, and a command line it is given to run.
        if (const auto* folder = r.option(r.folder_options()); folder && folder->value_word) {
            out.folder = *folder->value_word;
        }
        if (r.row->carry == Carry::OptionValue) {
            const auto* line = r.option(r.row->carry_options);
            // carried_by pushes the whole word at this position, so the value must stand in a word
            // other than the option's own.
            if (line && line->value_word && *line->value_word != line->word) {
                out.command_line = *line->value_word;
            }
        }
        const std::size_t skipped = r.row->skipped_operands;
        // `timeout 5 curl x` has one operand to skip, the duration, so the walk goes on at word 2,
        // "curl". With too few operands there is no program, but a folder or command line already
        // found is still returned.
        if (r.operands.size() <= skipped)
            return {words.size(), out.from_input, out.folder, out.command_line};
        i = r.operands[skipped];
    }
    out.index = i;
    return out;
}

std::size_t program_index(const std::vector<std::string>& words) {
    return program_start(words).index;
}

bool reads_code(const std::vector<std::string>& words) {
    const auto p = program_index(words);
    return p < words.size() && (read_options(words, p).roles & kReadsCode) != 0;
}

Carried carried_by(const std::vector<std::string>& words, const ProgramStart& start) {
    Carried out;
    // Position 0 can mean "none" because an option's value cannot be the first word.
    if (start.command_line > 0) out.lines.push_back(words[start.command_line]);
    const std::size_t p = start.index;
    if (p >= words.size()) return out;
    const auto r = read_options(words, p);
    // A subcommand's row may name no carry of its own: for `git -c core.pager=x log` the base row
    // of git supplies it, and the option names below fall back the same way.
    const Carry carry = r.row->carry != Carry::None ? r.row->carry : r.base->carry;
    const std::string_view names =
        !r.row->carry_options.empty() ? r.row->carry_options : r.base->carry_options;
    switch (carry) {
        case Carry::None:
            break;
        case Carry::ShellString:
            // A shell's "-c" is a flag here, not an option with a value, so in `bash -c -x 'ls'`
            // the command is the first operand, "ls".
            if (r.has("-c --command") && !r.operands.empty()) {
                out.lines.push_back(words[r.operands.front()]);
            }
            break;
        case Carry::OptionValue:
            option_commands(r, names, out);
            break;
        case Carry::JoinedOperands:
            if (!r.operands.empty()) out.lines.push_back(joined_operands(r));
            break;
        case Carry::OperandCommand:
            if (!r.operands.empty()) out.parts.push_back({r.operands.front(), words.size()});
            break;
        case Carry::ExecWords:
            exec_words(r, out);
            break;
        case Carry::AliasValues:
            for (const auto k : r.operands) {
                const auto eq = words[k].find('=');
                // `alias ll='ls -l'` arrives as the word "ll=ls -l" and gives "ls -l"; an operand
                // without "=" defines nothing and is passed over.
                if (eq != std::string::npos) out.lines.push_back(words[k].substr(eq + 1));
            }
            break;
        case Carry::SshOptions:
            ssh_commands(r, out);
            break;
        case Carry::GitSettings:
            git_commands(r, out);
            break;
        case Carry::DebuggerCommands:
            debugger_commands(r, names, out);
            break;
        case Carry::EditorCommands:
            editor_commands(r, names, out);
            break;
        case Carry::SqliteDotCommands:
            sqlite_commands(r, names, out);
            break;
    }
    return out;
}

}  // namespace vellumora::guard
