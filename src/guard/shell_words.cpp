/*
 * Splits shell text into simple commands without running it, and marks on each word what the text
 * alone cannot fix. split_shell enters split_into, which runs one Splitter over the text; its step
 * loop sends each character to a handler that grows the current word, and end_word and end_command
 * file what is finished. Lines carried inside words, and the bodies of here-documents, are set
 * aside in `nested` and `data` during that pass and split after it, one level deeper. add_command
 * does the same for lines and commands that a program takes as arguments, so it and split_into
 * call each other until kMaxShellNesting, where the result is marked incomplete.
 */
#include "guard/shell_words.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Compared by ASCII ranges, so the locale has no say and no byte of a multi-byte character counts
// as part of a name.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_name(std::string_view w) {
    // The empty test has to come first, since w[0] is read next. "a1" is a name, "1a" is not.
    return !w.empty() && is_name_start(w[0]) && std::all_of(w.begin(), w.end(), is_name_char);
}

// $?, $#, $$, $! and $-: a number or the shell's flags, never a path.
bool is_number_parameter(std::string_view name) {
    return name.size() == 1 && std::string_view("?#$!-").find(name[0]) != npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters that end an unquoted word.
bool ends_word(char c) { return is_blank(c) || std::string_view(";&|()<>").find(c) != npos; }

struct Account {
    std::string folder;
    bool own = false;  // the account this program runs as
};

// The home folder of account `name` from the password database.
std::optional<Account> account(const std::string& name) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size; cast to size_t that would ask for an
    // enormous buffer.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // getpwnam_r returns 0 with `found` null when there is no such account, so both have to be
    // tested. An error is answered like an unknown name.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    // pw_dir points into `buffer`, which goes away on return, so the folder is copied into the
    // Account's string here.
    return Account{found->pw_dir, found->pw_uid == ::geteuid()};
}

// The character a one-letter escape of $'...' stands for ("\\n"); 0 for any other letter.
char simple_escape(char e) {
    switch (e) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'e':
        case 'E':
            return '\x1b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '\\':
        case '\'':
        case '"':
        case '?':
            return e;
        default:
            // 0 can mean "no such escape" because none of the letters above stands for a NUL byte;
            // "\0" is read as octal by ansi_c_escape.
            return 0;
    }
}

// At most `most` digits of `base` from s[i] on, and how many there were; i moves past them.
std::pair<std::uint32_t, int> digits_at(std::string_view s, std::size_t& i, int base, int most) {
    std::uint32_t v = 0;
    int n = 0;
    while (n < most && i < s.size()) {
        const int d =
            base == 16 ? hex_digit_value(s[i]) : (s[i] >= '0' && s[i] <= '7' ? s[i] - '0' : -1);
        if (d < 0) break;
        // Callers ask for at most 8 hex or 3 octal digits, so v cannot overflow its 32 bits. Hex
        // "41" gives 4 * 16 + 1 = 65.
        v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        ++i;
        ++n;
    }
    return {v, n};
}

// The escape of $'...' whose letter stands at s[i], after its backslash, decoded into `out` as
// bash decodes it; i moves past it.
void ansi_c_escape(std::string_view s, std::size_t& i, std::string& out) {
    // Needs i < s.size(); ansi_c_text checks that a character follows the backslash before it
    // calls.
    const char e = s[i++];
    if (const char c = simple_escape(e); c != 0) {
        out += c;
    } else if (e == 'c') {
        // Keeps the low five bits, which makes a control character: "\cA" is 0x41 & 0x1F = 1.
        if (i < s.size()) out += static_cast<char>(s[i++] & 0x1F);
    } else if (e == 'x' || e == 'u' || e == 'U') {
        const auto [v, n] = digits_at(s, i, 16, e == 'x' ? 2 : e == 'u' ? 4 : 8);
        // Without a digit the escape stays as written, and the character after it is read as
        // ordinary text.
        if (n == 0) {
            out += '\\';
            out += e;
        } else if (e == 'x') {
            out += static_cast<char>(v);
        } else {
            append_utf8(out, static_cast<char32_t>(v));
        }
    } else if (e >= '0' && e <= '7') {
        // The first octal digit was already passed above; stepping back lets digits_at count it
        // among its three.
        --i;
        const auto [v, n] = digits_at(s, i, 8, 3);
        // Three octal digits can exceed a byte: "\777" is 511, of which 255 is kept.
        out += static_cast<char>(v & 0xFF);
    } else {
        out += '\\';
        out += e;
    }
}

// The text of $'...' whose content starts at `from`, its escapes decoded as bash decodes them;
// `end` becomes the position after the closing quote.
std::string ansi_c_text(std::string_view s, std::size_t from, std::size_t& end) {
    std::string out;
    std::size_t i = from;
    while (i < s.size() && s[i] != '\'') {
        // A backslash that is the last character has nothing to escape and is kept as text. Any
        // other is handled below together with the next character, so "\'" does not close the
        // string.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i++];
            continue;
        }
        ++i;
        ansi_c_escape(s, i, out);
    }
    end = i < s.size() ? i + 1 : s.size();
    return out;
}

// Where the text of a substitution that starts at `from` ends: the position of its closing
// `close` at its own depth, quotes and escapes skipped; s.size() when it is not closed.
std::size_t carried_end(std::string_view s, std::size_t from, char close) {
    int depth = 0;
    for (std::size_t k = from; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '\\') {
            ++k;
        } else if (close != ')') {
            // For a backtick just the escape above is honoured: quotes do not hide the closing
            // backtick, and parentheses are not counted.
            if (c == close) return k;
        } else if (c == '\'') {
            // A backslash means nothing inside single quotes, so the search goes straight to the
            // next quote.
            k = s.find('\'', k + 1);
            if (k == npos) return s.size();
        } else if (c == '"') {
            for (++k; k < s.size() && s[k] != '"'; ++k) {
                if (s[k] == '\\') ++k;
            }
            if (k >= s.size()) return s.size();
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // In "a (b) c)" the ")" at 4 closes the inner pair and the one at 7 is returned.
            if (depth == 0) return k;
            --depth;
        }
    }
    return s.size();
}

// The closing "}" of the "${" whose content starts at `from`.
std::size_t parameter_end(std::string_view s, std::size_t from) {
    int depth = 0;
    for (std::size_t k = from; k < s.size(); ++k) {
        if (s[k] == '\\') {
            ++k;
        } else if (s[k] == '{') {
            ++depth;
        } else if (s[k] == '}') {
            // In "${a:-${b}}" the first "}" only brings the depth back to 0; the second is the one
            // returned. Unclosed gives s.size(), which callers test for.
            if (depth == 0) return k;
            --depth;
        }
    }
    return s.size();
}

// Whether the "[" at `at` opens a bracket pattern: a "]" follows within the word.
bool opens_bracket(std::string_view s, std::size_t at) {
    // Starts two past the "[" because a "]" right after it is a member of the set, not its end:
    // "[]" is no pattern, "[]a]" is one.
    for (std::size_t k = at + 2; k < s.size() && !ends_word(s[k]); ++k) {
        if (s[k] == ']') return true;
    }
    return false;
}

// Whether the "{" at `at` opens a brace list: a "}" follows within the word, with a "," or ".."
// between at its own depth.
bool opens_brace_list(std::string_view s, std::size_t at) {
    // "{a,b}" and "{1..3}" are lists; "{}" and "{a}" are not, so find's "{}" stays a plain word.
    // For "{{a,b}}" the outer brace fails, since its comma is at depth 1, and the inner one is
    // tried when the splitter reaches it.
    int depth = 0;
    bool list = false;
    for (std::size_t k = at + 1; k < s.size() && !ends_word(s[k]); ++k) {
        const char c = s[k];
        if (c == '\\') {
            ++k;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 0) return list;
            --depth;
        } else if (depth == 0 && (c == ',' || (c == '.' && k + 1 < s.size() && s[k + 1] == '.'))) {
            list = true;
        }
    }
    return false;
}

// A here-document whose operator and delimiter have been read but whose body has not: the rest of
// the line comes first, and read_heredocs takes the body after the newline.
struct PendingHeredoc {
    std::string delimiter;
    bool strip_tabs = false;
    bool quoted = false;   // the body is not expanded
    std::size_t slot = 0;  // the command it feeds
};

// What a character is to the splitter, by its byte.
enum class Kind : std::uint8_t { Plain, Quoting, Pattern, Separator };

constexpr std::array<Kind, 256> kKinds = [] {
    // Value initialisation makes each byte Plain until listed below. The casts to unsigned char
    // matter wherever these bytes index the table, since char may be signed and a byte from 0x80
    // up would be negative.
    std::array<Kind, 256> out{};
    for (const char c : std::string_view("\\'\"$`~#"))
        out[static_cast<unsigned char>(c)] = Kind::Quoting;
    for (const char c : std::string_view("*?@+![{"))
        out[static_cast<unsigned char>(c)] = Kind::Pattern;
    for (const char c : std::string_view(" \t\r<>&|\n;()")) {
        out[static_cast<unsigned char>(c)] = Kind::Separator;
    }
    return out;
}();

// One pass over one text, good for a single run(), which moves the commands out. `i` is the
// reading position, and each handler has to move it forward or the loop in run would not end. `s`
// and `home` are views, so their texts must outlive the splitter.
class Splitter {
  public:
    Splitter(std::string_view text, std::string_view home) : s(text), home(home) {}

    std::vector<ShellCommand> run() {
        while (i < s.size()) step();
        // Text need not end in a separator; without this its last word and command would be lost.
        end_command(Joint::End);
        return std::move(out);
    }

    // The command lines carried inside words, here-documents and here-strings, and the quoted
    // here-documents that their programs read as data.
    std::vector<std::string> nested;
    std::vector<std::string> data;

  private:
    void begin_word() {
        // Only the first piece of a word sets its start, so a"b"c is one word. in_word, not the
        // length of `word`, tells an empty quoted word from no word at all.
        if (in_word) return;
        in_word = true;
        word_start = i;
    }

    void end_word() {
        if (!in_word) return;
        WordNote note{unknown, {}, 0, {}};
        // Takes the source text up to i, so callers have to end a word before they step over the
        // character that ended it.
        if (unknown != 0) note.raw = s.substr(word_start, i - word_start);
        if (unknown & kWordParameter) note.parameters = std::move(parameters);
        // Also needed after the move above, which leaves the vector in an unspecified state; the
        // next word must start with none.
        parameters.clear();
        // The flags that redirection set decide where the word goes: a here-document's delimiter,
        // a here-string, a redirection's target, or else an argument.
        if (heredoc_next) {
            const auto written = s.substr(word_start, i - word_start);
            // Judged on the source text, because the quotes are already gone from `word`: 'EOF',
            // "EOF" and \EOF all count as quoted.
            const bool quoted = written.find_first_of("'\"\\") != std::string_view::npos;
            // out.size() is the index this command will get when end_command pushes it.
            // feeds_input makes sure it is pushed even if it has no words, so the slot does not
            // end up pointing at a later command.
            pending.push_back({std::move(word), heredoc_strip, quoted, out.size()});
            feeds_input = true;
        } else if (herestring_next) {
            // The text is used three times, as input, as a possible command line and as the
            // redirection, so the move comes last.
            current.input += word;
            current.input += '\n';
            nested.push_back(word);
            note.redirect = 'h';
            current.redirects.push_back(std::move(word));
            current.redirect_notes.push_back(std::move(note));
        } else if (redirect_next) {
            note.redirect = redirect_kind;
            current.redirects.push_back(std::move(word));
            current.redirect_notes.push_back(std::move(note));
        } else {
            current.words.push_back(std::move(word));
            current.word_notes.push_back(std::move(note));
        }
        word.clear();
        in_word = false;
        unknown = 0;
        redirect_next = heredoc_next = herestring_next = false;
    }

    void end_command(Joint joint) {
        end_word();
        // An operator left without a word must not claim the first word of the next command.
        redirect_next = heredoc_next = herestring_next = false;
        // Separators in a row, or a "(" at the start, end a command that has nothing in it; none
        // is added for those.
        if (!current.words.empty() || !current.redirects.empty() || feeds_input) {
            current.piped = piped_next;
            current.next = joint;
            out.push_back(std::move(current));
        }
        current = {};
        feeds_input = false;
        piped_next = false;
    }

    void append(std::string_view text) {
        begin_word();
        word += text;
    }

    // A command line carried in the word, from `from` to its closing `close`.
    void carried(std::size_t from, char close) {
        // The substitution leaves no text in the word, just the mark: a$(b)c becomes "ac", with
        // "b" added to `nested`. An unclosed one runs to the end of the text.
        begin_word();
        unknown |= kWordSubstitution;
        const auto end = carried_end(s, from, close);
        nested.emplace_back(s.substr(from, end - from));
        i = end < s.size() ? end + 1 : s.size();
    }

    void dollar(bool quoted) {
        begin_word();
        // Has to come before the general parameter case, which would otherwise take $HOME as a
        // name to be fixed later.
        if (const std::size_t length = home_variable_length(s.substr(i)); length > 0) {
            if (home.empty()) {
                word += s.substr(i, length);
                unknown |= kWordVariable;
            } else {
                word += home;
            }
            i += length;
            return;
        }
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == '(') {  // $(...) and $((...))
            // For $((1+2)) carried_end counts the inner pair, so "(1+2)" goes to `nested` and both
            // closing parentheses are passed.
            carried(i + 2, ')');
            return;
        }
        // Inside double quotes the shell gives $' no meaning; there it falls through to the
        // literal "$" at the end.
        if (!quoted && next == '\'') {
            std::size_t end = 0;
            word += ansi_c_text(s, i + 2, end);
            unknown |= kWordAnsiC;
            i = end;
            return;
        }
        if (!quoted && next == '"') {  // $"..." is read as "..."
            // double_quoted expects i on the opening quote, so the "$" is stepped over and left
            // out of the word.
            ++i;
            double_quoted();
            return;
        }
        if (next == '{') {
            const auto close = parameter_end(s, i + 2);
            const auto inner = s.substr(i + 2, close - std::min(close, i + 2));
            const std::size_t length = close < s.size() ? close + 1 - i : s.size() - i;
            // ${name} is treated as $name, with the braces counted in its length. Other forms,
            // such as ${name:-x}, are kept as written and marked as a variable or a number.
            if (close < s.size() && is_name(inner)) {
                parameter(inner, length, quoted);
                return;
            }
            word += s.substr(i, length);
            unknown |= close < s.size() && is_number_parameter(inner) ? kWordNumber : kWordVariable;
            // A default or replacement may run a command of its own.
            for (std::size_t k = 0; k < inner.size(); ++k) {
                const bool dollar_paren =
                    inner[k] == '$' && k + 1 < inner.size() && inner[k + 1] == '(';
                if (!dollar_paren && inner[k] != '`') continue;
                // For "${x:-$(id)}" the inner text is "x:-$(id)": k is 3, from is 5, end is 7, and
                // "id" is added. Setting k to end afterwards keeps a substitution inside that one
                // from being added here too; splitting "id" will find its own.
                const std::size_t from = k + (dollar_paren ? 2 : 1);
                const auto end = carried_end(inner, from, dollar_paren ? ')' : '`');
                nested.emplace_back(inner.substr(from, end - from));
                k = end;
            }
            i = close < s.size() ? close + 1 : s.size();
            return;
        }
        if (is_name_start(next)) {
            std::size_t k = i + 1;
            while (k < s.size() && is_name_char(s[k])) ++k;
            parameter(s.substr(i + 1, k - i - 1), k - i, quoted);
            return;
        }
        if (next != '\0' && std::string_view("@*#?$!-0123456789").find(next) != npos) {
            // Just one character belongs to the parameter, as in the shell: $12 is $1 followed by
            // the text "2".
            word += s.substr(i, 2);
            unknown |= is_number_parameter(s.substr(i + 1, 1)) ? kWordNumber : kWordVariable;
            i += 2;
            return;
        }
        word += '$';
        ++i;
    }

    // The plain parameter `name`, written in `length` characters from i on.
    void parameter(std::string_view name, std::size_t length, bool quoted) {
        // Records where the parameter stands both in the unquoted word and in the source, so it
        // has to run before either grows. In "a"$b the two offsets are 1 and 3, and the length is
        // 2.
        parameters.push_back({std::string(name), word.size(), i - word_start, length, quoted});
        word += s.substr(i, length);
        unknown |= kWordParameter;
        i += length;
    }

    void double_quoted() {
        // Begun before the content is read, so that "" still gives an empty word. Blanks, "*", "~"
        // and braces inside go to the last branch as plain text and get no mark.
        begin_word();
        ++i;
        while (i < s.size() && s[i] != '"') {
            const char c = s[i];
            if (c == '\\' && i + 1 < s.size()) {
                const char next = s[i + 1];
                if (next == '\n') {
                    i += 2;
                } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
                    word += next;
                    i += 2;
                } else {
                    // Before any other character the backslash is text: "\n" in double quotes
                    // stays two characters, the second read on the next turn.
                    word += '\\';
                    ++i;
                }
            } else if (c == '`') {
                carried(i + 1, '`');
            } else if (c == '$') {
                dollar(true);
            } else {
                word += c;
                ++i;
            }
        }
        if (i < s.size()) ++i;  // the closing quote
    }

    // "~" at a word's start, or after "=" or ":" in an assignment: the home, an account's
    // folder, or the shell's current or previous folder.
    void tilde() {
        const bool assignment =
            in_word && i > 0 && (s[i - 1] == '=' || s[i - 1] == ':') && is_assignment(word);
        // In the middle of an ordinary word, as in a~b, the "~" is a plain character; in A=~/x:~/y
        // both are expanded.
        if (in_word && !assignment) {
            append("~");
            ++i;
            return;
        }
        std::size_t k = i + 1;
        while (k < s.size() && s[k] != '/' && !ends_word(s[k]) && s[k] != '`' &&
               !(assignment && s[k] == ':')) {
            if (s[k] == '\'' || s[k] == '"' || s[k] == '\\' || s[k] == '$') {
                append("~");  // a quoted prefix is not expanded
                ++i;
                return;
            }
            ++k;
        }
        const std::string prefix(s.substr(i + 1, k - i - 1));
        begin_word();
        if (prefix.empty()) {
            if (home.empty()) {
                word += '~';
                unknown |= kWordVariable;
            } else {
                word += home;
            }
        } else if (prefix.front() == '+' || prefix.front() == '-' ||
                   (prefix.front() >= '0' && prefix.front() <= '9')) {
            word += s.substr(i, k - i);  // the current, previous or a stacked folder
            unknown |= kWordVariable;
        } else if (auto a = account(prefix)) {
            // For the account the program runs as, the given home is used, so "~" and "~name" lead
            // to the same folder even if the password database says otherwise.
            word += a->own && !home.empty() ? std::string(home) : a->folder;
        } else {
            // The shell leaves "~" with an unknown account name as it is, so the word needs no
            // mark.
            word += s.substr(i, k - i);
        }
        i = k;
    }

    // An extended pattern: "@(", "!(", "+(", "?(" or "*(" up to its closing parenthesis.
    void extended_pattern() {
        begin_word();
        unknown |= kWordGlob;
        // Taken in one go, so that a "|" or a blank inside, as in @(a|b), does not reach separator
        // and end the command. The search starts after the operator and its "(".
        const auto end = carried_end(s, i + 2, ')');
        word += s.substr(i, end < s.size() ? end + 1 - i : npos);
        i = end < s.size() ? end + 1 : s.size();
    }

    void redirection() {
        if (i + 1 < s.size() && s[i + 1] == '(') {
            // <(...) and >(...) run a command; the word is the file of its output or input.
            begin_word();
            unknown |= kWordSubstitution;
            // The shell puts a name of this kind in place of <(...), so the word stands for a
            // file. It stays open here and is filed by end_word as an argument, or as a target
            // after "< ".
            word += "/dev/fd/63";
            const auto end = carried_end(s, i + 2, ')');
            nested.emplace_back(s.substr(i + 2, end - (i + 2)));
            i = end < s.size() ? end + 1 : s.size();
            return;
        }
        // A number right before the operator names a stream, not a word.
        if (in_word && !word.empty() &&
            std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // In "2>f" the "2" is dropped rather than filed as an argument. In "2 >f" the blank
            // has already ended the word, so it stays an argument.
            word.clear();
            in_word = false;
            unknown = 0;
            parameters.clear();
        }
        end_word();
        const std::size_t op = i;
        ++i;
        while (i < s.size() && (s[i] == '>' || s[i] == '<' || s[i] == '&' || s[i] == '|')) ++i;
        const std::string_view text = s.substr(op, i - op);
        if (text == "<<<") {
            herestring_next = true;
            return;
        }
        if (text == "<<") {
            heredoc_strip = i < s.size() && s[i] == '-';
            if (heredoc_strip) ++i;
            heredoc_next = true;
            return;
        }
        if (text.ends_with('&')) {
            // ">&2" and "<&3" copy a stream, ">&-" closes one; neither names a file.
            std::size_t k = i;
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
            if (k < s.size() && s[k] == '-') ++k;
            // The digits or "-" count only if the word ends there: ">&2" is passed over, while
            // ">&2x" and ">& f" go on as redirections to a file.
            if (k > i && (k == s.size() || ends_word(s[k]))) {
                i = k;
                return;
            }
        }
        redirect_next = true;
        // ">>" has to be tested first, since it also contains ">".
        if (text.find(">>") != std::string_view::npos) {
            redirect_kind = 'a';
        } else if (text.find('>') != std::string_view::npos && text != "<>") {
            redirect_kind = '>';
        } else {
            redirect_kind = '<';
        }
    }

    // The bodies of the here-documents of the line that just ended.
    void read_heredocs() {
        for (auto& h : pending) {
            std::string body;
            while (i < s.size()) {
                const auto eol = s.find('\n', i);
                std::string_view line = s.substr(i, eol == npos ? npos : eol - i);
                i = eol == npos ? s.size() : eol + 1;
                if (h.strip_tabs) {
                    while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
                }
                // A carriage return would keep the delimiter from matching in text with CRLF line
                // ends. Tabs are stripped before the comparison too, so after "<<-" an indented
                // delimiter ends the body.
                if (line.ends_with('\r')) line.remove_suffix(1);
                if (line == h.delimiter) break;
                body += line;
                body += '\n';
            }
            if (h.slot < out.size()) out[h.slot].input += body;
            // A quoted body is data unless the program it feeds reads code. An unquoted one goes
            // to `nested` either way, because the shell expands substitutions in it. The words are
            // complete here, since the newline ended the command first.
            const bool code = h.slot < out.size() && reads_code(out[h.slot].words);
            (h.quoted && !code ? data : nested).push_back(std::move(body));
        }
        pending.clear();
    }

    void step() {
        const char c = s[i];
        switch (kKinds[static_cast<unsigned char>(c)]) {
            case Kind::Quoting:
                return quoting(c);
            case Kind::Pattern:
                return pattern(c);
            case Kind::Separator:
                return separator(c);
            case Kind::Plain:
                break;
        }
        // Bytes of a multi-byte character arrive one at a time and are copied unchanged.
        append(std::string_view(&s[i], 1));
        ++i;
    }

    // Quotes, escapes, expansions and comments.
    void quoting(char c) {
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (c) {
            case '\\':
                if (i + 1 < s.size()) {
                    if (next != '\n') append(std::string_view(&s[i + 1], 1));
                    i += 2;
                } else {
                    ++i;
                }
                return;
            case '\'': {
                begin_word();
                const auto close = s.find('\'', i + 1);
                const auto end = close == npos ? s.size() : close;
                word += s.substr(i + 1, end - (i + 1));
                i = close == npos ? s.size() : close + 1;
                return;
            }
            case '"':
                return double_quoted();
            case '$':
                return dollar(false);
            case '`':
                return carried(i + 1, '`');
            case '~':
                return tilde();
            default:  // '#'
                // "#" starts a comment only where a word could start; a#b is one word. The newline
                // is left in place, so that separator still ends the command and reads any
                // here-documents.
                if (!in_word) {
                    while (i < s.size() && s[i] != '\n') ++i;
                    return;
                }
                append("#");
                ++i;
        }
    }

    // What only the running shell can fix: globs, extended patterns, brace lists.
    void pattern(char c) {
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c != '[' && c != '{' && next == '(') return extended_pattern();
        // "@", "+" and "!" matter only before "(", handled above; here they are plain text, as are
        // a "[" or "{" that opens nothing. The character is kept in the word in each case, and
        // only the mark differs.
        const bool opens = c == '*' || c == '?' || (c == '[' && opens_bracket(s, i)) ||
                           (c == '{' && opens_brace_list(s, i));
        if (opens) {
            begin_word();
            unknown |= c == '{' ? kWordBrace : kWordGlob;
        }
        append(std::string_view(&s[i], 1));
        ++i;
    }

    // Blanks, redirections and the ends of commands.
    void separator(char c) {
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (c) {
            case '<':
            case '>':
                return redirection();
            case '&':
                if (next == '>') {  // "&>" and "&>>" send both streams
                    // Ends the word before redirection sees it: in "a 2&>f" the "2" is an
                    // argument, not a stream number.
                    end_word();
                    ++i;
                    return redirection();
                }
                end_command(next == '&' ? Joint::And : Joint::Background);
                i += next == '&' ? 2 : 1;
                return;
            case '|':
                end_command(next == '|' ? Joint::Or : Joint::Pipe);
                i += next == '|' || next == '&' ? 2 : 1;
                // Set after end_command, which clears it, so that it applies to the command on the
                // right of the pipe. "|&" is a pipe as well.
                piped_next = next != '|';
                return;
            case '\n':
                // This order matters: the command has to be in `out` before read_heredocs looks up
                // its slot, and i has to stand on the first line of the body.
                end_command(Joint::List);
                ++i;
                return read_heredocs();
            case ';':
                end_command(Joint::List);
                ++i;
                return;
            case '(':
            case ')':
                // Grouping leaves no nesting in the result: (a; b) gives a and then b, with b's
                // joint set to Group.
                end_command(Joint::Group);
                ++i;
                return;
            default:  // a blank
                end_word();
                ++i;
        }
    }

    std::string_view s;
    std::string_view home;
    std::size_t i = 0;
    std::vector<ShellCommand> out;
    ShellCommand current;
    std::string word;
    std::size_t word_start = 0;
    // kWord flags gathered since the word began; end_word copies them into the word's note and
    // resets them.
    std::uint8_t unknown = 0;
    std::vector<Parameter> parameters;  // of the word being read
    bool in_word = false;
    bool redirect_next = false;
    char redirect_kind = 0;
    bool heredoc_next = false;
    bool heredoc_strip = false;
    bool herestring_next = false;
    bool feeds_input = false;
    bool piped_next = false;
    std::vector<PendingHeredoc> pending;
};

// The words of `c` that a part names, as a command of their own; a "{}" of find's stands for a
// file it found.
ShellCommand part_of(const ShellCommand& c, const CarriedPart& p) {
    ShellCommand part;
    // Bounded by the number of words as well, so a part whose end lies past the last word is cut
    // there.
    for (std::size_t k = p.from; k < p.to && k < c.words.size(); ++k) {
        part.words.push_back(c.words[k]);
        part.word_notes.push_back(c.word_notes[k]);
        if (p.found && c.words[k].find("{}") != std::string::npos) {
            part.word_notes.back().unknown |= kWordVariable;
        }
    }
    return part;
}

// Appends "{a,b}" alternatives of `word` to `out`, up to `limit` words in all.
void expand_into(const std::string& word, std::vector<std::string>& out, std::size_t limit) {
    if (out.size() >= limit) return;
    // The first "{" with a matching "}" that holds a top-level "," or "..".
    for (std::size_t open = word.find('{'); open != npos; open = word.find('{', open + 1)) {
        int depth = 0;
        std::vector<std::size_t> commas;
        std::size_t close = npos;
        for (std::size_t k = open + 1; k < word.size(); ++k) {
            if (word[k] == '{') {
                ++depth;
            } else if (word[k] == '}') {
                if (depth == 0) {
                    close = k;
                    break;
                }
                --depth;
            } else if (word[k] == ',' && depth == 0) {
                // Only commas at the list's own depth divide it: {b,c{d,e}} has the alternatives
                // "b" and "c{d,e}", and the second is expanded by the recursive call.
                commas.push_back(k);
            }
        }
        if (close == npos) break;
        const std::string head = word.substr(0, open);
        const std::string tail = word.substr(close + 1);
        const std::string inner = word.substr(open + 1, close - open - 1);
        std::vector<std::string> alternatives;
        if (!commas.empty()) {
            std::size_t from = open + 1;
            for (const auto comma : commas) {
                alternatives.push_back(word.substr(from, comma - from));
                from = comma + 1;
            }
            alternatives.push_back(word.substr(from, close - from));
        } else if (const auto dots = inner.find(".."); dots != npos) {
            const std::string a = inner.substr(0, dots);
            const std::string b = inner.substr(dots + 2);
            char* end_a = nullptr;
            char* end_b = nullptr;
            const long x = std::strtol(a.c_str(), &end_a, 10);
            const long y = std::strtol(b.c_str(), &end_b, 10);
            // Both ends must be numbers to their last character; strtol alone would accept the "1"
            // of "1x".
            if (!a.empty() && !b.empty() && *end_a == '\0' && *end_b == '\0') {
                // Counts either way, so {3..1} gives 3, 2, 1. The limit stops a huge range, and
                // the break comes before v steps past y.
                for (long v = x; alternatives.size() < limit; v += x <= y ? 1 : -1) {
                    alternatives.push_back(std::to_string(v));
                    if (v == y) break;
                }
            } else if (a.size() == 1 && b.size() == 1) {
                for (int v = a[0]; alternatives.size() < limit; v += a[0] <= b[0] ? 1 : -1) {
                    alternatives.emplace_back(1, static_cast<char>(v));
                    if (v == b[0]) break;
                }
            }
        }
        // Braces such as "{}" or "{a}" give no alternatives and stay as text; the search goes on
        // at the next "{".
        if (alternatives.empty()) continue;
        for (const auto& alt : alternatives) {
            if (out.size() >= limit) return;
            // The recursion expands lists left in the alternative or the tail: {a,b}{c,d} gives
            // ac, ad, bc, bd.
            expand_into(head + alt + tail, out, limit);
        }
        return;
    }
    out.push_back(word);
}

// Each brace list's words in place of it, each with its "~" expanded.
void spread_brace_lists(ShellCommand& c, std::string_view home) {
    for (std::size_t k = 0; k < c.words.size(); ++k) {
        // The mark is set only for an unquoted list, so a word whose braces were all quoted is
        // left alone.
        if (!(c.word_notes[k].unknown & kWordBrace)) continue;
        auto words = expand_braces(c.words[k]);
        if (words.size() < 2) continue;
        // Within a list such as {~/a,~/b} the "~" does not start the word, so tilde left it as
        // text; it can be expanded only now that each has become a word.
        for (auto& w : words) w = expand_home(w, home);
        // A copy, not a reference, because the erase below would leave a reference dangling. Each
        // new word gets the same note, which keeps words and word_notes equal in length and
        // matched by index.
        const WordNote note = c.word_notes[k];
        const auto at = static_cast<std::ptrdiff_t>(k);
        c.words.erase(c.words.begin() + at);
        c.word_notes.erase(c.word_notes.begin() + at);
        c.words.insert(c.words.begin() + at, words.begin(), words.end());
        c.word_notes.insert(c.word_notes.begin() + at, words.size(), note);
        // Goes on after the inserted words, which still carry the brace mark and would otherwise
        // be expanded again. With k at 1 and three words, k becomes 3 and the loop goes on at 4.
        k += words.size() - 1;
    }
}

// Declared ahead because add_command and split_into call each other.
void split_into(std::string_view text, std::string_view home, int depth, bool data,
                ShellSplit& out);

void add_command(ShellCommand c, std::string_view home, int depth, bool data, ShellSplit& out) {
    c.depth = depth;
    c.data = data;
    // Has to come before program_start: spreading shifts the word positions, and the program's
    // name may itself come out of a list.
    spread_brace_lists(c, home);
    c.start = program_start(c.words);
    const auto [lines, parts] = carried_by(c.words, c.start);
    std::vector<ShellCommand> commands;
    for (const auto& part : parts) {
        // The parts are copied out while `c` still holds its words; it is moved away just below.
        if (part.to > part.from) commands.push_back(part_of(c, part));
    }
    out.commands.push_back(std::move(c));
    if (lines.empty() && commands.empty()) return;
    // The command itself has already been added; at the limit only what it carries is left out,
    // and `incomplete` tells the caller so.
    if (depth >= kMaxShellNesting) {
        out.incomplete = true;
        return;
    }
    for (const auto& line : lines) split_into(line, home, depth + 1, data, out);
    for (auto& part : commands) add_command(std::move(part), home, depth + 1, data, out);
}

void split_into(std::string_view text, std::string_view home, int depth, bool data,
                ShellSplit& out) {
    Splitter splitter(text, home);
    auto commands = splitter.run();
    for (auto& command : commands) add_command(std::move(command), home, depth, data, out);
    if (splitter.nested.empty() && splitter.data.empty()) return;
    if (depth >= kMaxShellNesting) {
        out.incomplete = true;
        return;
    }
    for (const auto& code : splitter.nested) split_into(code, home, depth + 1, data, out);
    // Passing true marks the commands of this text as data, and the flag is handed down unchanged
    // to whatever they carry.
    for (const auto& text_only : splitter.data) split_into(text_only, home, depth + 1, true, out);
}

}  // namespace

std::vector<std::string> expand_braces(std::string_view word) {
    std::vector<std::string> out;
    // At most 64 words come back, so {1..1000} gives 1 to 64. A word without a list comes back
    // alone.
    expand_into(std::string(word), out, 64);
    return out;
}

ShellSplit split_shell(std::string_view text, std::string_view home) {
    ShellSplit out;
    split_into(text, home, 0, false, out);
    return out;
}

std::vector<ShellCommand> shell_commands(std::string_view text, std::string_view home) {
    // Drops the `incomplete` flag; a caller that has to know whether nesting was cut short needs
    // split_shell.
    return split_shell(text, home).commands;
}

}  // namespace vellumora::guard
