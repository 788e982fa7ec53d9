/*
 * Parses three fixed JSON shapes directly from the text with a forward-moving cursor. Each public
 * function makes its own Cursor, asks it for punctuation and strings in the order the shape
 * demands, and gives up with nullopt at the first mismatch. The two array readers share one loop
 * and pass in a lambda that reads a single element. A result is returned only once the closing
 * bracket and the end of the text have been reached, so partly filled containers are dropped.
 */
#include "core/json_scan.hpp"

#include "core/text.hpp"

namespace vellumora::json_scan {

namespace {

// Holds a view, not a copy, so the text must outlive the cursor. The position only moves forward;
// after a failed read there is no way back.
class Cursor {
  public:
    explicit Cursor(std::string_view t) : s(t) {}

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // Skips white space first, and that stays skipped on a mismatch, but the character itself is
    // consumed only when it matches. This lets callers try one character after another.
    bool take(char c) {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        space();
        return i < s.size() && s[i] == c;
    }
    bool at_end() {
        space();
        return i == s.size();
    }
    // A string without \u escapes; false for anything the strict reader would judge itself.
    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        // Start of the bytes not yet copied; plain stretches are appended in one go at an escape
        // or the closing quote.
        std::size_t run = i;
        while (i < s.size()) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                out.append(s.substr(run, i - run));
                ++i;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                out.append(s.substr(run, i - run));
                // A backslash as the last byte has nothing after it to look up.
                if (++i >= s.size()) return false;
                switch (s[i]) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    default:
                        return false;
                }
                // Steps over the escape letter and starts the next stretch behind it: for a\nb,
                // "a" is copied, a line feed added, and the stretch restarts at "b".
                run = ++i;
                continue;
            }
            if (c >= 0x80) {
                std::size_t maximal = 0;
                const std::size_t n = utf8_sequence_length(s, i, maximal);
                if (n == 0) return false;
                // The checked bytes stay in the current stretch and are copied with it later.
                i += n;
                continue;
            }
            ++i;
        }
        return false;
    }

  private:
    std::string_view s;
    std::size_t i = 0;
};

// Reads "[" element ("," element)* "]" (or "[]") with `element`, then the end of the text.
template <class F>
bool array(Cursor& c, F element) {
    if (!c.take('[')) return false;
    if (c.take(']')) return c.at_end();
    do {
        // An element must follow every comma, so ["a",] fails here.
        if (!element()) return false;
    } while (c.take(','));
    return c.take(']') && c.at_end();
}

}  // namespace

std::optional<std::vector<std::string>> string_array(std::string_view text) {
    Cursor c(text);
    std::vector<std::string> out;
    std::string item;
    if (!array(c, [&] {
            if (!c.string(item)) return false;
            out.push_back(item);
            return true;
        })) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::map<std::string, std::string>> string_map(std::string_view text) {
    Cursor c(text);
    std::map<std::string, std::string> out;
    if (!c.take('{')) return std::nullopt;
    if (c.take('}')) return c.at_end() ? std::optional(std::move(out)) : std::nullopt;
    std::string key;
    std::string value;
    do {
        if (!c.string(key) || !c.take(':') || !c.string(value)) return std::nullopt;
        // emplace refuses a key already present, which turns a repeated key into nullopt instead
        // of keeping either value.
        if (!out.emplace(key, value).second) return std::nullopt;
    } while (c.take(','));
    if (!c.take('}') || !c.at_end()) return std::nullopt;
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> pos_form_array(
    std::string_view text) {
    Cursor c(text);
    std::vector<std::pair<std::string, std::string>> out;
    std::string key;
    std::string pos;
    std::string form;
    if (!array(c, [&] {
            if (!c.take('{')) return false;
            bool have_pos = false;
            bool have_form = false;
            // Two rounds with the two flags accept the keys in either order; a repeated or unknown
            // key falls to the last branch, so both are set afterwards.
            for (int n = 0; n < 2; ++n) {
                if (n > 0 && !c.take(',')) return false;
                if (!c.string(key) || !c.take(':')) return false;
                if (key == "pos" && !have_pos) {
                    have_pos = c.string(pos);
                    if (!have_pos) return false;
                } else if (key == "form" && !have_form) {
                    have_form = c.string(form);
                    if (!have_form) return false;
                } else {
                    return false;
                }
            }
            if (!c.take('}')) return false;
            out.emplace_back(pos, form);
            return true;
        })) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vellumora::json_scan
