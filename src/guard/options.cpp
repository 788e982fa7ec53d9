/*
 * Turns the words of one shell command into an OptionReading and answers questions about it.
 * read_options finds the program's row, then a Reader walks the words left to right and appends
 * options and operands to the reading. A program with subcommands is walked twice: up to the
 * subcommand by its own row, then after it by the subcommand's row when there is one. Roles come
 * last, because their conditions query the finished options and row. The queries split a
 * space-separated list of names and compare options through one shared matcher.
 */
#include "guard/options.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_option_word(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// Whether the option `name` takes the next word as its value by `values`: one of them, or the
// abbreviation of a long one ("--out" for "--output"), as getopt_long reads it.
bool takes_value(std::string_view name, std::string_view values) {
    if (one_of(name, values)) return true;
    // An abbreviation needs at least two letters after the dashes: "--ou" can stand for "--output"
    // here, "--o" cannot.
    if (!name.starts_with("--") || name.size() < 4) return false;
    for (auto at = values.find(name); at != npos; at = values.find(name, at + 1)) {
        // A hit counts only at the start of a listed name, so the search goes on past one inside
        // another word.
        if (at == 0 || values[at - 1] == ' ') return true;
    }
    return false;
}

// What the getopt string says of `letter`: 0 a flag, ':' a value, 'j' a joined value only, '#'
// digits; 'x' when the letter is not in it (read as a flag).
char letter_kind(std::string_view spec, char letter) {
    // With the string "ab:c::n#", 'a' gives 0, 'b' gives ':', 'c' gives 'j', 'n' gives '#' and 'z'
    // gives 'x'. The marks ':' and '#' are skipped as letters, so they never match themselves.
    for (std::size_t i = 0; i < spec.size(); ++i) {
        if (spec[i] == ':' || spec[i] == '#' || spec[i] != letter) continue;
        const auto next = [&](std::size_t n) { return i + n < spec.size() ? spec[i + n] : ' '; };
        if (next(1) == '#') return '#';
        if (next(1) != ':') return 0;
        return next(2) == ':' ? 'j' : ':';
    }
    return 'x';
}

// Reads the words of a command by a row into a reading.
class Reader {
  public:
    Reader(std::span<const std::string> words, OptionReading& out) : words(words), out(out) {}

    // Reads from `from` by `row`. With `stop_at_operand`, the first operand ends the reading and
    // its position is returned; otherwise words.size().
    std::size_t run(std::size_t from, const Program& row, bool stop_at_operand) {
        bool ended = false;
        bool first = true;
        for (std::size_t k = from; k < words.size(); ++k) {
            const std::string_view w = words[k];
            if (!ended && w == "--") {
                ended = true;
                continue;
            }
            if (!ended && first && row.bundled_first && !w.empty() && w[0] != '-') {
                first = false;
                // Starts at letter 0, as there is no dash to skip. If 'f' takes a value, "czf
                // a.tar" gives c, z and f with "a.tar", and k moves onto that word so it is not
                // read again as an operand.
                k = bundle(k, 0, row);
                continue;
            }
            first = false;
            if (ended || !takes_as_option(w, row)) {
                // The operand is returned without being stored, so a subcommand's name never
                // appears among the operands.
                if (stop_at_operand) return k;
                out.operands.push_back(k);
                if (row.roles & kOptionsFirst) ended = true;
                continue;
            }
            k = option(k, row);
        }
        return words.size();
    }

    // find: its leading options, its starting points, then its expression.
    void expression(std::size_t from, const Program& row) {
        std::size_t k = from;
        for (; k < words.size(); ++k) {
            const std::string_view w = words[k];
            if (w == "-D" || w.starts_with("-O")) {
                // The word after -D is its value; skipping it keeps it from being taken for a
                // starting point. Neither -D nor -O is recorded.
                if (w == "-D") ++k;
                continue;
            }
            if (w != "-H" && w != "-L" && w != "-P") break;
            out.options.push_back({w, w[1], k, std::nullopt, std::nullopt});
        }
        for (; k < words.size(); ++k) {
            const std::string_view w = words[k];
            if (w.starts_with('-') || w == "(" || w == "!" || w == ",") break;
            out.operands.push_back(k);
        }
        for (; k < words.size(); ++k) {
            const std::string_view w = words[k];
            // Values, parentheses and "!" inside the expression are passed over; starting points
            // were all collected by the loop above.
            if (!is_option_word(w)) continue;
            if (one_of(w, " -exec -execdir -ok -okdir ")) {
                out.options.push_back({w, 0, k, std::nullopt, std::nullopt});
                while (k + 1 < words.size() && words[k + 1] != ";" && words[k + 1] != "+") ++k;
                continue;
            }
            k = option(k, row);
        }
    }

  private:
    // Whether `w` is read as an option: "-x", "--x", and a "+x" the row names.
    bool takes_as_option(std::string_view w, const Program& row) const {
        if (is_option_word(w)) return true;
        return w.size() > 1 && w[0] == '+' && one_of(w, row.values);
    }

    // Reads the option at `k`; returns the last word it took.
    std::size_t option(std::size_t k, const Program& row) {
        const std::string_view w = words[k];
        const auto eq = w.find('=');
        const std::string_view name = eq == npos ? w : w.substr(0, eq);
        const bool listed = takes_value(name, row.values);
        // A long option, a listed one, or any option of a row that has flags is one whole word
        // with letter 0; the rest are bundles of letters. When a row has flags, a single-dash word
        // missing from them is taken to need a value, so it consumes the next word unless "="
        // joins one.
        if (w.starts_with("--") || listed || !row.flags.empty()) {
            OptionWord o{name, 0, k, std::nullopt, std::nullopt};
            if (eq != npos) {
                // "--out=" yields an empty value, which is still a value and differs from none.
                o.value = w.substr(eq + 1);
                o.value_word = k;
            } else if ((listed ||
                        (!row.flags.empty() && !w.starts_with("--") && !one_of(name, row.flags))) &&
                       k + 1 < words.size()) {
                o.value = words[k + 1];
                o.value_word = k + 1;
                ++k;
            }
            out.options.push_back(o);
            return k;
        }
        return bundle(k, 1, row);
    }

    // Reads the letters of word `k` from `at` by the row's getopt string.
    std::size_t bundle(std::size_t k, std::size_t at, const Program& row) {
        const std::string_view w = words[k];
        for (std::size_t j = at; j < w.size(); ++j) {
            // Each letter becomes its own entry but keeps the whole word as text: "-rf" gives two
            // entries, r and f, with the same text and position.
            OptionWord o{w, w[j], k, std::nullopt, std::nullopt};
            const char kind = letter_kind(row.short_options, w[j]);
            if (kind == ':' || kind == 'j') {
                // The rest of the word is the value, so "-ofr" with 'o' taking one gives "fr" and
                // no further letters. At the end of the word, ':' takes the next word if there is
                // one, while 'j' stays without a value.
                if (j + 1 < w.size()) {
                    o.value = w.substr(j + 1);
                    o.value_word = k;
                } else if (kind == ':' && k + 1 < words.size()) {
                    o.value = words[k + 1];
                    o.value_word = k + 1;
                    out.options.push_back(o);
                    return k + 1;
                }
                out.options.push_back(o);
                return k;
            }
            // The digits are stepped over without being kept as a value, and the letters after
            // them are still read: "-n5r" gives n and r.
            if (kind == '#') {
                while (j + 1 < w.size() && w[j + 1] >= '0' && w[j + 1] <= '9') ++j;
            }
            out.options.push_back(o);
        }
        return k;
    }

    std::span<const std::string> words;
    // Only its options and operands are appended to, so two runs add up in one reading.
    OptionReading& out;
};

bool matches(const OptionWord& o, std::string_view name) {
    if (name.starts_with("--")) {
        if (name.ends_with('*')) return o.text.starts_with(name.substr(0, name.size() - 1));
        if (!o.text.starts_with("--") || o.letter != 0) return false;
        // Any abbreviation matches, even a single letter: "--r" matches "--recursive" and also
        // "--reverse". The size test keeps a bare "--" from matching every long name.
        return o.text == name || (o.text.size() > 2 && name.starts_with(o.text));
    }
    if (name.size() == 2 && (name[0] == '-' || name[0] == '+')) {
        // A bundled letter is compared by letter alone, so "-f" is found in "-rf"; a "+" name can
        // match only a whole word.
        if (o.letter != 0) return name[0] == '-' && o.letter == name[1];
        return o.text == name;
    }
    return o.text == name;
}

// Calls `f` with each name between spaces, skipping empty ones, until it returns true. A callback
// that must see all names returns false.
template <class F>
void each_name(std::string_view names, F&& f) {
    std::size_t start = 0;
    while (start < names.size()) {
        const auto end = names.find(' ', start);
        const auto n = names.substr(start, end == npos ? npos : end - start);
        if (!n.empty() && f(n)) return;
        start = end == npos ? names.size() : end + 1;
    }
}

bool condition_holds(const OptionReading& r, const Condition& c) {
    // A condition without roles never holds; an empty `when` or `unless` sets no requirement.
    if (c.roles == 0) return false;
    if (!c.when.empty() && !r.has_own(c.when)) return false;
    return c.unless.empty() || !r.has_own(c.unless);
}

}  // namespace

bool option_is(const OptionWord& option, std::string_view names) {
    bool found = false;
    each_name(names, [&](std::string_view n) { return found = matches(option, n); });
    return found;
}

bool OptionReading::has(std::string_view names) const { return has_among(names, false); }

// Options given before the subcommand are left out only when the subcommand has a row of its own.
// Otherwise `row` is still `base`, and they count too.
bool OptionReading::has_own(std::string_view names) const { return has_among(names, row != base); }

bool OptionReading::has_among(std::string_view names, bool own_only) const {
    bool found = false;
    each_name(names, [&](std::string_view n) {
        if (n == "*") {
            found = !options.empty() || !operands.empty();
        } else if (n.starts_with('=')) {
            for (const auto k : operands) found = found || words[k] == n.substr(1);
        } else if (n == "\\") {
            for (const auto k : operands) {
                found = found || words[k].find('\\') != std::string::npos;
            }
        } else {
            for (const auto& o : options)
                found = found || (!(own_only && o.global) && matches(o, n));
        }
        return found;
    });
    return found;
}

const OptionWord* OptionReading::option(std::string_view names) const {
    const OptionWord* found = nullptr;
    each_name(names, [&](std::string_view n) {
        for (const auto& o : options) {
            // The earliest word in the command wins, whatever the order of `names`. The pointer
            // leads into `options` and is valid only while that vector is unchanged.
            if (matches(o, n) && (found == nullptr || o.word < found->word)) found = &o;
        }
        return false;
    });
    return found;
}

std::optional<std::string_view> OptionReading::value(std::string_view names) const {
    std::optional<std::string_view> found;
    std::size_t at = npos;
    each_name(names, [&](std::string_view n) {
        for (const auto& o : options) {
            // Options without a value are passed over. For "-o a --output=b" asked with "--output
            // -o", "b" is found first, then replaced by "a", which stands earlier.
            if (o.value && matches(o, n) && o.word < at) {
                found = o.value;
                at = o.word;
            }
        }
        return false;
    });
    return found;
}

std::string_view OptionReading::folder_options() const {
    return row->folder_options.empty() ? base->folder_options : row->folder_options;
}

bool OptionReading::only_help() const {
    // A program with no words after it asks for no help. One word outside the list is enough to
    // answer false, so "help commit" does not count.
    if (program + 1 >= words.size()) return false;
    for (std::size_t k = program + 1; k < words.size(); ++k) {
        if (!one_of(words[k], " --help -h --version -V -v help version ")) return false;
    }
    return true;
}

OptionReading read_options(std::span<const std::string> words, std::size_t program) {
    OptionReading r;
    r.words = words;
    r.program = program;
    // Set before any early return, so that `row` and `base` are never null in a returned reading;
    // folder_options dereferences them unchecked.
    r.base = &unknown_program();
    r.row = r.base;
    if (program >= words.size()) return r;
    const auto name = program_name(words[program]);
    if (const auto* p = find_program(name)) {
        r.base = p;
        r.row = p;
        r.known = true;
    }
    Reader reader(words, r);
    if (r.base->expression) {
        reader.expression(program + 1, *r.base);
    } else if (r.base->roles & kSubcommands) {
        const auto at = reader.run(program + 1, *r.base, true);
        if (at < words.size()) {
            r.subcommand = at;
            // Must run before the second pass, which adds the subcommand's own options; those keep
            // `global` false.
            for (auto& o : r.options) o.global = true;
            // "uv run" by the name the command gives, else by its row's first name.
            const auto* sub = find_program(std::string(name) + " " + words[at]);
            if (sub == nullptr) {
                const auto first = r.base->names.substr(0, r.base->names.find('|'));
                sub = find_program(std::string(first) + " " + words[at]);
            }
            if (sub != nullptr) r.row = sub;
            // Without a row for the subcommand, the words after it are read by the program's own
            // row.
            reader.run(at + 1, *r.row, false);
        }
    } else {
        reader.run(program + 1, *r.base, false);
    }
    r.roles = r.row->roles;
    for (const auto& c : r.row->conditions) {
        // Conditions only add roles. They look at options and operands, not at roles, so their
        // order does not matter.
        if (condition_holds(r, c)) r.roles |= c.roles;
    }
    return r;
}

}  // namespace vellumora::guard
