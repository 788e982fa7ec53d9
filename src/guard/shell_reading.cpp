#include "guard/shell_reading.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "guard/paths.hpp"
#include "guard/sensitive_paths.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The pieces of a word that may be paths, split at kPathDelimiters.
template <class F>
void each_piece(std::string_view word, F&& f) {
    std::size_t start = 0;
    while (start < word.size()) {
        const auto end = word.find_first_of(kPathDelimiters, start);
        const auto piece = word.substr(start, end == npos ? npos : end - start);
        start = end == npos ? word.size() : end + 1;
        if (!piece.empty()) f(piece);
    }
}

// The part of a word as written before the first character only the shell can fix, its "~"
// expanded.
std::string fixed_prefix(std::string_view raw, std::string_view home) {
    const auto cut = raw.find_first_of("*?[{$`'\"\\<>");
    std::string prefix(raw.substr(0, cut));
    if (!home.empty() && (prefix == "~" || prefix.starts_with("~/"))) {
        prefix = std::string(home) + prefix.substr(1);
    }
    return prefix;
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Whether only globs and the numbers and flags of $?, $#, $$, $! and $- stand in a word, so that
// what it names is what those patterns match.
bool pattern_only(const WordNote& note) {
    return note.unknown != 0 && (note.unknown & ~(kWordGlob | kWordNumber)) == 0;
}

// `text` with $?, $#, $$ and $! (and ${?}, ...) as the digits they stand for, and $- as letters.
std::string numbers_as_patterns(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const bool braced =
            text[k] == '$' && k + 3 < text.size() && text[k + 1] == '{' && text[k + 3] == '}';
        const char name = braced ? text[k + 2] : k + 1 < text.size() ? text[k + 1] : '\0';
        if (text[k] != '$' || name == '\0' || std::string_view("?#$!-").find(name) == npos) {
            out += text[k];
            continue;
        }
        out += name == '-' ? "[a-zA-Z]*" : "[0-9]*";
        k += braced ? 3 : 1;
    }
    return out;
}

// The glob a word stands for, as written with "~" expanded: its quoted parts are its own text
// (bash matches them literally, which the markers' names do not hold).
std::string glob_text(const std::string& word, const WordNote& note, std::string_view home) {
    if (note.raw.empty()) return word;
    std::string text = note.raw;
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == '\'' || c == '"' || c == '\\'; }),
               text.end());
    if (note.unknown & kWordNumber) text = numbers_as_patterns(text);
    return expand_home(text, home);
}

// The names of the plain parameters that the commands of the line itself (not those of the
// strings and substitutions it carries) use, each once.
std::vector<std::string_view> names_used(const ShellSplit& split) {
    std::vector<std::string_view> out;
    const auto add = [&](const WordNote& note) {
        for (const auto& p : note.parameters) {
            if (std::find(out.begin(), out.end(), p.name) == out.end()) out.push_back(p.name);
        }
    };
    for (const auto& c : split.commands) {
        if (c.depth != 0 || c.data) continue;
        for (const auto& note : c.word_notes) add(note);
        for (const auto& note : c.redirect_notes) add(note);
    }
    return out;
}

// How many times the words of the line may give each of `names` a value: an assignment, the
// name as a word of its own (read, unset, export, printf -v, a for loop), ${name=...} or
// ${name:=...}, the name in arithmetic. Its uses ($name, ${name}) and an option holding its
// letter (-f) do not count. One count per name, in the order of `names`.
std::vector<std::size_t> times_set(const ShellSplit& split,
                                   const std::vector<std::string_view>& names) {
    std::vector<std::size_t> out(names.size(), 0);
    const auto count_in = [&](std::string_view w) {
        for (std::size_t at = 0; at < w.size();) {
            if (!is_name_start(w[at]) || (at > 0 && is_name_char(w[at - 1]))) {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < w.size() && is_name_char(w[end])) ++end;
            const auto name = std::find(names.begin(), names.end(), w.substr(at, end - at));
            if (name != names.end()) {
                const char before = at > 0 ? w[at - 1] : ' ';
                const auto rest = w.substr(end);
                const bool braced = before == '{' && at >= 2 && w[at - 2] == '$';
                const bool sets = braced ? rest.starts_with('=') || rest.starts_with(":=")
                                         : before != '$' && before != '-';
                if (sets) ++out[static_cast<std::size_t>(name - names.begin())];
            }
            at = end;
        }
    };
    for (const auto& c : split.commands) {
        for (const auto& w : c.words) count_in(w);
        for (const auto& r : c.redirects) count_in(r);
    }
    return out;
}

// Whether the line runs commands whose words it does not show, which may set any variable or
// change the folder: source and ".", eval.
bool runs_unseen_commands(const ShellSplit& split) {
    return std::any_of(split.commands.begin(), split.commands.end(), [](const ShellCommand& c) {
        const auto p = c.start.index;
        if (p >= c.words.size()) return false;
        const auto name = program_name(c.words[p]);
        return name == "source" || name == "." || name == "eval";
    });
}

// A value the line itself gives a variable.
struct Known {
    std::string text;     // as a word holds it
    std::string pattern;  // as a glob is judged: "~" expanded, quotes taken away
    bool glob = false;    // the names a glob matches
};

// The word with the values of its parameters put in, each found by `lookup`; false (and the
// word left as it was) when one of them is not known, when an unquoted value would be split or
// globbed again (the line may set IFS: any of them), or when the word holds anything else only
// the shell can fix.
template <class F>
bool put_values_in(std::string& word, WordNote& note, bool ifs_set, const F& lookup) {
    if (!(note.unknown & kWordParameter) ||
        (note.unknown & ~(kWordParameter | kWordGlob | kWordNumber)) != 0) {
        return false;
    }
    std::vector<Known> values;
    bool glob = (note.unknown & kWordGlob) != 0;
    for (const auto& p : note.parameters) {
        auto value = lookup(p.name);
        if (!value) return false;
        if (!p.quoted &&
            (ifs_set || value->glob || value->text.find_first_of(" \t\n*?[") != npos)) {
            return false;
        }
        glob = glob || value->glob;
        values.push_back(std::move(*value));
    }
    std::string text;
    std::string raw;
    std::size_t at = 0;
    std::size_t raw_at = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& p = note.parameters[i];
        text.append(word, at, p.at - at).append(values[i].text);
        raw.append(note.raw, raw_at, p.raw_at - raw_at).append(values[i].pattern);
        at = p.at + p.size;
        raw_at = p.raw_at + p.size;
    }
    text.append(word, at);
    raw.append(note.raw, raw_at);
    word = std::move(text);
    note.unknown =
        static_cast<std::uint8_t>((note.unknown & ~kWordParameter) | (glob ? kWordGlob : 0));
    note.parameters.clear();
    note.raw = note.unknown == 0 ? std::string() : std::move(raw);
    return true;
}

// Whether a command turns text into other text that its words do not show: a decoder, a
// transformer of characters, printf or echo with escapes, or inline code that may build a path.
bool decodes_text(const LineCommand& lc) {
    if (lc.program >= lc.command->words.size()) return false;
    if (lc.options.roles & kDecodes) return true;
    return lc.code.has_value() && !lc.code->code.empty() &&
           (names_unfixed_path(*lc.code) || indirect_form(*lc.code).has_value());
}

// The last of the options `names` given with a value: the one a program keeps.
const OptionWord* last_with_value(const OptionReading& r, std::string_view names) {
    const OptionWord* found = nullptr;
    for (const auto& o : r.options) {
        if (o.value_word && option_is(o, names)) found = &o;
    }
    return found;
}

// Whether the line lets "*" match hidden names: "shopt -s dotglob" or GLOBIGNORE set.
bool sets_dotglob(const ShellSplit& split) {
    for (const auto& c : split.commands) {
        for (std::size_t k = 0; k < c.words.size(); ++k) {
            const std::string_view w = c.words[k];
            if (w.starts_with("GLOBIGNORE=") || (w == "dotglob" && k > 0)) return true;
        }
    }
    return false;
}

}  // namespace

// Whether a write of the row applies: its options given as it asks.
bool write_applies(const OptionReading& r, const Write& w) {
    if (w.targets == Targets::None) return false;
    if (!w.when.empty() && !r.has_own(w.when)) return false;
    return w.unless.empty() || !r.has_own(w.unless);
}

// The words a write names, with the text each names; none for a Folder write, which names a
// folder.
std::vector<Target> write_targets(const OptionReading& r, const Write& w) {
    std::vector<Target> out;
    const auto& ops = r.operands;
    const auto operand = [&](std::size_t k) { return Target{k, r.words[k]}; };
    switch (w.targets) {
        case Targets::None:
        case Targets::Folder:
            break;
        case Targets::Operands:
            for (const auto k : ops) out.push_back(operand(k));
            break;
        case Targets::AfterScript:
            for (std::size_t i = r.has(w.options) ? 0 : 1; i < ops.size(); ++i) {
                out.push_back(operand(ops[i]));
            }
            break;
        case Targets::Destination:
            if (const auto to = destination_word(r); to != npos) {
                const auto* t = r.option(" -t --target-directory ");
                out.push_back({to, t && t->value_word == to ? *t->value : r.words[to]});
            }
            break;
        case Targets::FirstOperand:
            if (!ops.empty()) out.push_back(operand(ops.front()));
            break;
        case Targets::Options:
            for (const auto& o : r.options) {
                if (o.value_word && option_is(o, w.options))
                    out.push_back({*o.value_word, *o.value});
            }
            // dd's operands "of=path".
            for (const auto k : ops) {
                const std::string_view word = r.words[k];
                const auto eq = word.find('=');
                if (eq != npos && one_of(word.substr(0, eq), w.options)) {
                    out.push_back({k, word.substr(eq + 1)});
                }
            }
            break;
    }
    return out;
}

// The destination of a copy or move: the value of -t, else the last of several operands.
std::size_t destination_word(const OptionReading& r) {
    if (const auto* t = r.option(" -t --target-directory "); t && t->value_word) {
        return *t->value_word;
    }
    return r.operands.size() >= 2 ? r.operands.back() : npos;
}

namespace {

class Reader {
  public:
    explicit Reader(ShellLine& line) : line(line), folder(line.work) {}

    void run() {
        line.dotglob = sets_dotglob(line.split);
        // What the line gives its variables matters only where it uses them.
        auto names = names_used(line.split);
        unseen = names.empty() || runs_unseen_commands(line.split);
        if (!unseen) {
            names.emplace_back("IFS");
            const auto set = times_set(line.split, names);
            const auto count = [&](std::string_view name) {
                const auto it = std::find(names.begin(), names.end(), name);
                return it == names.end() ? std::size_t{0}
                                         : set[static_cast<std::size_t>(it - names.begin())];
            };
            // A loop's variable is set by its own for alone.
            find_loops([&](std::string_view name) { return count(name) == 1; });
            oldpwd_set = count("OLDPWD") > 0;
            ifs_set = count("IFS") > 0;
        }
        auto& commands = line.split.commands;
        line.commands.reserve(commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            auto& c = commands[i];
            if (!c.data && c.depth == 0 && !unseen) put_values(c, i);
            line.commands.push_back(read(c));
            // $OLDPWD is known only while "&&" joins each command to the next: the change of
            // folder that set it succeeded, in the same shell.
            if (c.depth == 0 && c.next != Joint::And) old_folder.reset();
        }
        if ((decoders_inside & 1) || ((decoders_inside & 2) && fed_runner)) home_reached = true;
        line.touches_home = home_reached;
        if (line.touches_home) find_unknown_word();
    }

  private:
    // A for loop over one word, a glob of a fixed folder or a fixed word, that the line sets
    // nowhere else: in its body, from its "do" to its "done", its variable is that word.
    struct Loop {
        std::string name;
        Known value;
        std::size_t from = 0;
        std::size_t to = 0;
    };

    template <class F>
    void find_loops(const F& set_only_by_its_loop) {
        const auto& cs = line.split.commands;
        for (std::size_t i = 0; i < cs.size(); ++i) {
            const auto& c = cs[i];
            if (c.depth != 0 || c.data || c.words.size() != 4 || c.words[0] != "for" ||
                c.words[2] != "in" || !c.redirects.empty() || c.word_notes[1].unknown != 0 ||
                (c.word_notes[3].unknown & ~kWordGlob) != 0) {
                continue;
            }
            const std::string& name = c.words[1];
            if (!is_name_start(name[0]) || !std::all_of(name.begin(), name.end(), is_name_char)) {
                continue;
            }
            const auto body = loop_body(i);
            if (!body || !set_only_by_its_loop(name)) continue;
            const auto& note = c.word_notes[3];
            const bool glob = note.unknown != 0;
            loops.push_back(
                {name,
                 {c.words[3], glob ? glob_text(c.words[3], note, line.home) : c.words[3], glob},
                 body->first,
                 body->second});
        }
    }

    // The commands of the body of the loop that command `i` opens: from the "do" that follows it
    // to its own "done".
    std::optional<std::pair<std::size_t, std::size_t>> loop_body(std::size_t i) const {
        const auto& cs = line.split.commands;
        std::size_t from = i + 1;
        while (from < cs.size() && cs[from].depth != 0) ++from;
        if (from >= cs.size() || cs[from].words.empty() || cs[from].words[0] != "do") {
            return std::nullopt;
        }
        int open = 0;
        for (std::size_t k = from; k < cs.size(); ++k) {
            if (cs[k].depth != 0 || cs[k].words.empty()) continue;
            if (cs[k].words[0] == "do") ++open;
            if (cs[k].words[0] == "done" && --open == 0) return std::pair{from, k};
        }
        return std::nullopt;
    }

    // The values the line fixes, put into the words of command `i` that use them.
    void put_values(ShellCommand& c, std::size_t i) {
        const auto lookup = [&](std::string_view name) -> std::optional<Known> {
            if (name == "OLDPWD") {
                if (!old_folder || oldpwd_set) return std::nullopt;
                return Known{*old_folder, *old_folder, false};
            }
            for (const auto& l : loops) {
                if (l.name == name && l.from <= i && i <= l.to) return l.value;
            }
            return std::nullopt;
        };
        bool changed = false;
        for (std::size_t k = 0; k < c.words.size(); ++k) {
            changed = put_values_in(c.words[k], c.word_notes[k], ifs_set, lookup) || changed;
        }
        for (std::size_t k = 0; k < c.redirects.size(); ++k) {
            (void)put_values_in(c.redirects[k], c.redirect_notes[k], ifs_set, lookup);
        }
        if (changed) c.start = program_start(c.words);
    }

    LineCommand read(const ShellCommand& c) {
        LineCommand lc;
        lc.command = &c;
        lc.word_places.resize(c.words.size());
        lc.redirect_places.resize(c.redirects.size());
        lc.word_access.resize(c.words.size(), Access::Reads);
        lc.program = c.data ? c.words.size() : c.start.index;
        lc.options = read_options(c.words, lc.program);
        // Text a program reads as data names no path the line goes to.
        if (c.data) return lc;
        lc.from_input = c.start.from_input;
        if (lc.program < c.words.size()) {
            lc.name = program_name(c.words[lc.program]);
            lc.code = inline_code(c, lc.options);
        }
        set_access(lc);
        move_folders(c, lc);
        for (std::size_t k = 0; k < c.words.size(); ++k) {
            lc.word_places[k] = place(c.words[k], c.word_notes[k], lc, k, folder_of_word(lc, k));
        }
        for (std::size_t k = 0; k < c.redirects.size(); ++k) {
            lc.redirect_places[k] = place(c.redirects[k], c.redirect_notes[k], lc, npos, folder);
        }
        for (const auto& m : lc.moves) folder_change(lc.word_places[m.word]);
        note_reach(c, lc);
        changes(c, lc);
        if (lc.options.roles & kChangesFolder) change_folder(c, lc);
        return lc;
    }

    // What the command does with each word: the program's and its runners' names and its
    // subcommand are no paths, a names reader's operands are read for their names, what it
    // writes is written.
    void set_access(LineCommand& lc) const {
        const auto& words = lc.command->words;
        for (std::size_t k = 0; k <= lc.program && k < words.size(); ++k) {
            if (words[k].find('/') == std::string::npos && !is_assignment(words[k])) {
                lc.word_access[k] = Access::None;
            }
        }
        const auto& r = lc.options;
        if (r.subcommand) lc.word_access[*r.subcommand] = Access::None;
        if (r.roles & kReadsNames) {
            for (const auto k : r.operands) lc.word_access[k] = Access::Names;
        }
        for (const auto& w : r.row->writes) {
            if (!write_applies(r, w)) continue;
            for (const auto& t : write_targets(r, w)) lc.word_access[t.word] = Access::Writes;
        }
    }

    // Where the command and its words run: a runner's folder (env -C, sudo -D) holds for the
    // whole command, each of the program's folder options for the words after it.
    void move_folders(const ShellCommand& c, LineCommand& lc) const {
        lc.started_in = folder;
        if (c.start.folder > 0) {
            std::string_view value = c.words[c.start.folder];
            if (const auto eq = value.find('='); value.starts_with('-') && eq != npos) {
                value = value.substr(eq + 1);
            }
            lc.started_in = folder_of(c, c.start.folder, value, folder);
            lc.moves.push_back({c.start.folder, folder, lc.started_in});
        }
        if (lc.program < c.words.size()) {
            const auto names = lc.options.folder_options();
            std::optional<std::string> in = lc.started_in;
            for (const auto& o : lc.options.options) {
                if (!o.value_word || !option_is(o, names)) continue;
                auto after = folder_of(c, *o.value_word, *o.value, in);
                lc.moves.push_back({*o.value_word, std::move(in), after});
                in = std::move(after);
            }
        }
        lc.after_cd = after_cd || !lc.moves.empty();
        lc.folder = lc.moves.empty() ? lc.started_in : lc.moves.back().after;
    }

    // The folder `value` (in word `k`) names, taken in `from`; none when only the shell knows
    // it, or when it is deeper than kMaxFolderBytes.
    std::optional<std::string> folder_of(const ShellCommand& c, std::size_t k,
                                         std::string_view value,
                                         const std::optional<std::string>& from) const {
        if (c.word_notes[k].unknown != 0) return std::nullopt;
        auto out = resolved(expand_home(value, line.home), from);
        if (out && out->size() > kMaxFolderBytes) return std::nullopt;
        return out;
    }

    // `path` (its "~" expanded) taken in `from`: absolute and normalised, or none.
    static std::optional<std::string> resolved(const std::string& path,
                                               const std::optional<std::string>& from) {
        if (path.starts_with('/')) return lexically_normal(path);
        if (!from) return std::nullopt;
        return in_folder(*from, path);
    }

    // A folder change to a folder in the home, or to one the guard cannot name, may run what
    // follows in the home.
    void folder_change(std::uint8_t where) {
        if (where & (kPlaceHome | kPlaceUnknown | kPlaceAbove)) home_reached = true;
    }

    // cd, pushd, popd and chdir: where the rest of the line runs, and $OLDPWD after it.
    void change_folder(const ShellCommand& c, LineCommand& lc) {
        const auto& ops = lc.options.operands;
        after_cd = true;
        std::optional<std::string> before = folder;
        const bool back = !ops.empty() && c.words[ops.front()] == "-" && lc.name != "popd";
        if (back && c.depth == 0 && old_folder && folder) {
            // Back to where the change the line fixed started.
            folder = std::move(old_folder);
            old_folder = std::move(before);
            folder_change(place_of(*folder, true));
            return;
        }
        // A change inside a command string or a substitution runs in another shell.
        if (c.depth == 0) {
            old_folder = std::move(before);
        } else {
            old_folder.reset();
        }
        if (lc.name == "popd" || (!ops.empty() && (c.words[ops.front()] == "-" ||
                                                   c.words[ops.front()].starts_with('+')))) {
            // The folder before, or one on the stack.
            folder.reset();
            home_reached = true;
            return;
        }
        if (ops.empty()) {
            folder = line.home.empty() ? std::nullopt : std::optional<std::string>(line.home);
            home_reached = true;
            return;
        }
        folder = folder_of(c, ops.front(), c.words[ops.front()], folder);
        folder_change(lc.word_places[ops.front()]);
        if (!folder) home_reached = true;
    }

    // What else makes the line reach the home: find walking from a folder that holds it, a
    // link to a place the guard cannot fix, text decoded while the line runs.
    void note_reach(const ShellCommand& c, const LineCommand& lc) {
        if (lc.options.base->expression) {
            for (const auto k : lc.options.operands) {
                if (lc.word_places[k] & kPlaceAbove) home_reached = true;
            }
        }
        if (lc.options.roles & kLinks) {
            for (const auto k : lc.options.operands) {
                if (lc.word_places[k] & kPlaceUnknown) home_reached = true;
            }
        }
        // Text decoded or computed while the line runs (inside a substitution, or handed to
        // xargs) can spell any path, the home among them.
        if (decodes_text(lc)) decoders_inside |= c.depth > 0 ? 1 : 2;
        if (lc.from_input) fed_runner = true;
    }

    // Whether the absolute, normalised `path` holds the home without being in it.
    [[nodiscard]] bool above_home(const std::string& path) const {
        return path != line.home && at_or_inside(line.home, path);
    }

    // Whether `path` (absolute) leads into the home through a link.
    bool links_home(const std::string& path) {
        const auto seen = line.on_disk(path);
        return seen && seen->linked && line.in_home(seen->resolved);
    }

    // Where the absolute `normal` path of a fixed word leads.
    std::uint8_t place_of(const std::string& normal, bool fixed) {
        if (line.in_home(normal) || (fixed && links_home(normal))) return kPlaceHome;
        if (above_home(normal)) return kPlaceAbove;
        return 0;
    }

    std::uint8_t place(const std::string& word, const WordNote& note, const LineCommand& lc,
                       std::size_t k, const std::optional<std::string>& in) {
        std::uint8_t out = 0;
        if (note.unknown != 0 && !pattern_only(note)) out |= kPlaceUnknown;
        if (k != npos && lc.word_access[k] == Access::None) return out;
        if (line.home.empty()) return out;
        each_piece(word, [&](std::string_view piece) { out |= piece_place(piece, note, in); });
        if (note.unknown != 0 && !(out & kPlaceHome)) out |= unfixed_place(note, in);
        if (pattern_only(note) && glob_may_be_sensitive_word(word, note, in, lc, k)) {
            out |= kPlaceUnknown;
        }
        if (out & kPlaceHome) home_reached = true;
        return out;
    }

    std::uint8_t piece_place(std::string_view piece, const WordNote& note,
                             const std::optional<std::string>& in) {
        const bool home_variable = piece.starts_with('~') || piece.starts_with('$');
        if (piece.starts_with('/') || home_variable) {
            const std::string expanded =
                home_variable ? expand_home(piece, line.home) : std::string(piece);
            if (!expanded.starts_with('/')) return 0;
            return place_of(lexically_normal(expanded), note.unknown == 0);
        }
        if (piece.starts_with('-')) return 0;
        if (!in) return kPlaceUnknown;
        if (*in == line.work) {
            // A relative path stays in the working folder unless it climbs out of it or goes
            // through a link there.
            const bool climbs = piece == ".." || piece.starts_with("../") ||
                                piece.find("/..") != std::string_view::npos;
            if (!climbs && piece.find('/') == std::string_view::npos) return 0;
        }
        return place_of(in_folder(*in, piece), note.unknown == 0);
    }

    // What the shell will make of a word it alone can fix begins with its fixed part: one whose
    // whole folders lead to the home or above it may end there.
    std::uint8_t unfixed_place(const WordNote& note, const std::optional<std::string>& in) {
        const std::string prefix = fixed_prefix(note.raw, line.home);
        const auto slash = prefix.rfind('/');
        std::string folder_text;
        if (prefix.starts_with('/') && slash != npos) {
            folder_text = lexically_normal(prefix.substr(0, slash + 1));
        } else if (!prefix.starts_with('/') && !prefix.empty() && in) {
            folder_text = lexically_normal(*in + "/" + prefix.substr(0, slash == npos ? 0 : slash));
            if (*in == line.work && slash == npos) return 0;
        } else {
            return 0;
        }
        if (line.in_home(folder_text) || at_or_inside(line.home, folder_text) ||
            ((slash != npos || prefix.starts_with('/')) && links_home(folder_text))) {
            return kPlaceHome;
        }
        return 0;
    }

    // Whether a glob can name a marked file: its text taken in its folder.
    bool glob_may_be_sensitive_word(const std::string& word, const WordNote& note,
                                    const std::optional<std::string>& in, const LineCommand& lc,
                                    std::size_t k) const {
        const bool writing = k == npos || lc.word_access[k] == Access::Writes;
        if (k != npos && lc.word_access[k] == Access::Names) return false;
        const std::string text = glob_text(word, note, line.home);
        std::string absolute = text;
        if (!text.starts_with('/')) {
            if (!in) return true;
            absolute = *in + "/" + text;
        }
        // A line repeats its globs ("clips/*.wav" in each of its commands): each is judged once.
        const std::string key = absolute + (writing ? "\n1" : "\n0");
        if (const auto known = globs.find(key); known != globs.end()) return known->second;
        const bool may = glob_through_links(absolute, writing);
        globs.emplace(key, may);
        return may;
    }

    bool glob_through_links(const std::string& absolute, bool writing) const {
        if (glob_may_be_sensitive(absolute, line.dotglob, writing)) return true;
        // Its fixed folder may be a link: the glob then matches where the link leads.
        const auto glob = absolute.find_first_of("*?[");
        const auto slash = absolute.rfind('/', glob);
        if (slash == 0 || slash == std::string::npos) return false;
        const auto seen = line.on_disk(lexically_normal(absolute.substr(0, slash)));
        return seen && seen->linked &&
               glob_may_be_sensitive(seen->resolved + absolute.substr(slash), line.dotglob,
                                     writing);
    }

    // What the command writes, deletes or moves, and where a build tool builds.
    void changes(const ShellCommand& c, LineCommand& lc) {
        const auto& r = lc.options;
        const auto fixed = [&](std::size_t k, std::string_view text,
                               const std::optional<std::string>& in) -> std::optional<std::string> {
            const WordNote& note = c.word_notes[k];
            if (text == "-") return std::nullopt;
            // A glob changes what lies in its fixed folder: named as written, it is inside the
            // working folder or outside it as that folder is. A number is named as written.
            if ((note.unknown & kWordGlob) && pattern_only(note) && text == c.words[k]) {
                return resolved(glob_text(c.words[k], note, line.home), in);
            }
            if ((note.unknown & ~kWordNumber) != 0) return std::nullopt;
            return resolved(expand_home(text, line.home), in);
        };
        const auto add = [&](std::optional<std::string> path, Deed deed) {
            if (path) lc.changed.push_back({std::move(*path), deed});
        };
        for (std::size_t k = 0; k < c.redirects.size(); ++k) {
            const char kind = c.redirect_notes[k].redirect;
            if ((kind == '>' || kind == 'a') && (c.redirect_notes[k].unknown & ~kWordNumber) == 0) {
                add(resolved(expand_home(c.redirects[k], line.home), folder), Deed::Writes);
            }
        }
        if (lc.program >= c.words.size()) return;
        for (const auto& w : r.row->writes) {
            if (!write_applies(r, w)) continue;
            if (w.targets == Targets::Folder) {
                const auto* value = last_with_value(r, w.options);
                add(value && value->value_word ? fixed(*value->value_word, *value->value,
                                                       folder_of_word(lc, *value->value_word))
                                               : lc.folder,
                    Deed::Writes);
                continue;
            }
            // A relative target is taken in the folder an option of the write names
            // (curl's --output-dir for -o), else where its word stands.
            const OptionWord* base = w.in.empty() ? nullptr : last_with_value(r, w.in);
            std::optional<std::string> base_folder;
            if (base != nullptr && base->value_word) {
                base_folder =
                    fixed(*base->value_word, *base->value, folder_of_word(lc, *base->value_word));
            }
            for (const auto& t : write_targets(r, w)) {
                auto path = fixed(t.word, t.text,
                                  base != nullptr ? base_folder : folder_of_word(lc, t.word));
                if (path && w.targets == Targets::Destination) path = into_folder(*path, t, r);
                add(std::move(path), Deed::Writes);
            }
        }
        // A row that names what it writes has said it above (sed -i, tee, rsync).
        if ((r.roles & (kDeletes | kOverwrites)) && r.row->writes[0].targets == Targets::None) {
            for (const auto k : r.operands) {
                add(fixed(k, c.words[k], folder_of_word(lc, k)),
                    r.roles & kDeletes ? Deed::Deletes : Deed::Writes);
            }
        }
        if (r.roles & kMovesAway) {
            // mv's destination is where the sources go; an archiver's every operand is a source.
            const bool copies =
                std::any_of(r.row->writes.begin(), r.row->writes.end(),
                            [](const Write& w) { return w.targets == Targets::Destination; });
            const auto to = copies ? destination_word(r) : npos;
            for (const auto k : r.operands) {
                if (k != to) add(fixed(k, c.words[k], folder_of_word(lc, k)), Deed::Moves);
            }
        }
        if ((r.roles & kBuilds) && !r.only_help()) lc.builds_in = lc.folder;
    }

    // A copy's destination that is a folder ("x/", or one on disk): the file it makes there is
    // named after its first source.
    static std::string into_folder(std::string path, const Target& to, const OptionReading& r) {
        struct stat st {};
        const bool folder =
            to.text.ends_with('/') || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        if (!folder) return path;
        for (const auto k : r.operands) {
            if (k == to.word) continue;
            const std::string_view source = r.words[k];
            const auto name = source.substr(source.rfind('/') + 1);
            if (!name.empty()) return lexically_normal(path + "/" + std::string(name));
            break;
        }
        return path;
    }

    // In a line that touches the home: the first word whose path only the running shell can
    // fix, as written, cut to kShownBytes.
    void find_unknown_word() {
        for (const auto& lc : line.commands) {
            line.unknown_word = unknown_word_of(lc);
            if (!line.unknown_word.empty()) break;
        }
        constexpr std::size_t kShownBytes = 80;
        if (line.unknown_word.size() > kShownBytes) {
            std::size_t cut = kShownBytes;
            while (cut > 0 && (static_cast<unsigned char>(line.unknown_word[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            line.unknown_word = line.unknown_word.substr(0, cut) + "…";
        }
    }

    static std::string unknown_word_of(const LineCommand& lc) {
        const auto& c = *lc.command;
        const auto as_written = [](const std::string& word, const WordNote& note) {
            return note.raw.empty() ? word : note.raw;
        };
        for (std::size_t k = 0; k < c.words.size(); ++k) {
            if ((lc.word_places[k] & kPlaceUnknown) && lc.word_access[k] != Access::Names) {
                return as_written(c.words[k], c.word_notes[k]);
            }
        }
        for (std::size_t k = 0; k < c.redirects.size(); ++k) {
            if (lc.redirect_places[k] & kPlaceUnknown) {
                return as_written(c.redirects[k], c.redirect_notes[k]);
            }
        }
        // Inline code that may build a path the guard cannot fix.
        if (lc.code && !lc.code->code.empty() && names_unfixed_path(*lc.code)) {
            return "the inline code of " + std::string(lc.name);
        }
        if (lc.from_input && lc.program < c.words.size()) {
            for (const auto& w : c.words) {
                const auto* p = find_program(program_name(w));
                if (p != nullptr && (p->roles & kFromInput)) {
                    return "the input of " + std::string(program_name(w));
                }
            }
            return "the input of xargs";
        }
        return {};
    }

  private:
    ShellLine& line;
    mutable std::unordered_map<std::string, bool> globs;  // what glob_may_be_sensitive said
    std::optional<std::string> folder;                    // where the next command runs
    std::optional<std::string> old_folder;                // $OLDPWD, while the line fixes it
    std::vector<Loop> loops;
    bool unseen = false;      // no values to put in: none used, or commands not shown (eval)
    bool oldpwd_set = false;  // the line may set OLDPWD itself
    bool ifs_set = false;     // the line may set IFS, which splits an unquoted value
    bool after_cd = false;
    bool home_reached = false;
    int decoders_inside = 0;  // 1: inside a substitution, 2: outside
    bool fed_runner = false;
};

}  // namespace

const std::optional<std::string>& folder_of_word(const LineCommand& lc, std::size_t k) {
    const FolderMove* last = nullptr;
    for (const auto& m : lc.moves) {
        if (m.word == k) return m.before;
        if (m.word < k) last = &m;
    }
    if (last == nullptr) return lc.started_in;
    if (lc.options.row->folder_moves_operands) {
        for (const auto& o : lc.options.options) {
            if (o.value_word == k) return lc.started_in;
        }
    }
    return last->after;
}

bool ShellLine::in_home(std::string_view path) const {
    return !home.empty() && at_or_inside(path, home) && !at_or_inside(path, work);
}

std::optional<OnDisk> ShellLine::on_disk(std::string_view path) const {
    const std::string key(path);
    if (const auto known = walked.find(key); known != walked.end()) return known->second;
    if (walked.size() >= kMaxLineLookups) return std::nullopt;
    OnDisk out;
    // Each folder on the way from the root, until one is missing (nothing beyond it exists) or
    // is a link (then the whole path is resolved).
    const std::string normal = lexically_normal(path);
    for (std::size_t end = normal.find('/', 1);; end = normal.find('/', end + 1)) {
        const std::string prefix = normal.substr(0, end);
        auto mode = modes.find(prefix);
        if (mode == modes.end()) {
            struct stat st {};
            mode = modes.emplace(prefix, ::lstat(prefix.c_str(), &st) == 0 ? st.st_mode : 0u).first;
            if (end == std::string::npos && S_ISREG(st.st_mode) && st.st_nlink > 1) {
                out.hard_linked = true;
            }
        }
        if (mode->second == 0) break;
        if (S_ISLNK(mode->second)) {
            if (const auto resolved = resolve_links(normal)) {
                out.linked = true;
                out.resolved = lexically_normal(resolved->string());
            }
            break;
        }
        if (end == std::string::npos) break;
    }
    walked.emplace(key, out);
    return out;
}

void read_line(std::string_view command, std::string home, std::string work, ShellLine& out) {
    out.home = std::move(home);
    out.work = std::move(work);
    out.split = split_shell(command, out.home);
    Reader(out).run();
}

std::shared_ptr<const CommandReading> read_command(std::string_view command) {
    auto reading = std::make_shared<CommandReading>(command);
    read_line(reading->text.text(), guard_home(), shell_working_folder(), reading->line);
    return reading;
}

}  // namespace vellumora::guard
