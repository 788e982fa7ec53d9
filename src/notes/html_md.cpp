/*
 * Turns note HTML into Markdown in one pass. The scanner cuts the input into tags and text runs;
 * each handler appends to one output string and updates the shared state of open marks, lists and
 * blocks. Handlers look at the end of that output to decide on spaces and line breaks, so the
 * order of appends matters. They may leave surplus blank lines, which a last pass reduces before
 * the result is returned.
 */
#include "notes/html_md.hpp"

#include <cstdint>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::notes {
namespace {

struct ListLevel {
    bool ordered = false;
    std::uint64_t counter = 0;
};

// The mark counters hold nesting depth, so that only the outermost tag of a kind writes a Markdown
// marker.
struct State {
    std::string out;
    unsigned bold = 0;
    unsigned italic = 0;
    unsigned code = 0;
    unsigned heading = 0;
    std::vector<ListLevel> lists;
    bool in_pre = false;
    unsigned skip = 0;
};

// Ends the current line without adding a second break when one is already there.
void end_line(std::string& out) {
    if (out.empty() || out.back() != '\n') out += '\n';
}

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string decode_entities(std::string_view text) {
    std::string s = html_md_cleanup(text, "&amp;", '&');
    s = html_md_cleanup(s, "&lt;", '<');
    s = html_md_cleanup(s, "&gt;", '>');
    s = html_md_cleanup(s, "&quot;", '"');
    s = html_md_cleanup(s, "&#39;", '\'');
    s = html_md_cleanup(s, "&apos;", '\'');
    s = html_md_cleanup(s, "&nbsp;", ' ');
    return s;
}

// Outside pre, each run of white space becomes one space, as a browser would show it. Entities are
// decoded first, so a decoded &nbsp; joins such a run too.
void handle_text(State& st, std::string_view raw) {
    const std::string text = decode_entities(raw);
    if (st.in_pre) {
        st.out += text;
        return;
    }
    std::string collapsed;
    bool in_space = false;
    for (char32_t c : utf8_to_u32(text)) {
        if (is_unicode_space(c)) {
            if (!in_space) collapsed += ' ';
            in_space = true;
        } else {
            append_utf8(collapsed, c);
            in_space = false;
        }
    }
    std::string_view piece = collapsed;
    // A leading space is dropped at the start of a line or after another space, where it would
    // double up or shift the text. After a word or a marker it is kept, as it separates words.
    if (!piece.empty() && piece.front() == ' ' &&
        (st.out.empty() || st.out.back() == '\n' || st.out.back() == ' ')) {
        piece.remove_prefix(1);
    }
    st.out += piece;
}

void list_item(State& st, std::string_view attrs) {
    if (st.lists.empty()) {
        st.out += "\n- ";
    } else {
        // Two spaces for each level above this one: an item in a third-level list is indented by
        // 4.
        const std::string indent((st.lists.size() - 1) * 2, ' ');
        ListLevel& inner = st.lists.back();
        st.out += '\n';
        st.out += indent;
        if (inner.ordered) {
            // The counter starts at 0 and rises before it is written, so the first item is 1. Each
            // level has its own, so an outer list goes on counting after an inner one closes.
            ++inner.counter;
            st.out += std::to_string(inner.counter);
            st.out += ". ";
        } else {
            st.out += "- ";
        }
    }
    if (tag_attr_value(attrs, "data-type") == std::optional<std::string>("taskItem")) {
        st.out += tag_attr_value(attrs, "data-checked") == std::optional<std::string>("true")
                      ? "[x] "
                      : "[ ] ";
    }
}

void voice_recording(State& st, std::string_view attrs) {
    const std::string path = tag_attr_value(attrs, "data-file-path").value_or("");
    end_line(st.out);
    if (!path.empty()) {
        st.out += "> [Voice Recording: " + path + "]\n";
    } else {
        st.out += "> [Voice Recording]\n";
    }
    // The figure just opened counts as level one; its closing tag brings this back to 0.
    st.skip = 1;
}

void handle_tag(State& st, std::string_view inner) {
    std::string text = trim_unicode(inner);
    while (!text.empty() && text.back() == '/') text.pop_back();
    text = trim_unicode(text);
    bool closing = false;
    if (!text.empty() && text.front() == '/') {
        closing = true;
        text = trim_unicode(std::string_view(text).substr(1));
    }
    std::size_t split = 0;
    while (split < text.size() && !is_tag_space(text[split])) ++split;
    std::string name = to_lower_unicode(std::string_view(text).substr(0, split));
    const std::string attrs =
        split < text.size() ? trim_unicode(std::string_view(text).substr(split + 1)) : "";

    // Inside a recording figure other tags have no effect. Nested figures are counted, so the
    // skipping ends at the outer closing tag: 1, 2, 1, 0.
    if (st.skip > 0) {
        if (name == "figure") {
            if (closing) {
                --st.skip;
            } else {
                ++st.skip;
            }
        }
        return;
    }

    if (name == "p") {
        if (closing) {
            // In a heading or list a paragraph ends with a single line break, since a blank line
            // would pull the item apart.
            if (st.heading > 0 || !st.lists.empty()) {
                end_line(st.out);
            } else {
                ensure_blank_line(st.out);
            }
        }
    } else if (name == "br") {
        st.out += '\n';
    } else if (name == "b" || name == "strong") {
        if (!closing) {
            // For b around strong the depth goes 0, 1, 2, 1, 0 and only the first and last steps
            // write, giving one pair of asterisks. A stray closing tag finds 0 and writes nothing;
            // the check also keeps the unsigned counter from wrapping. Italic and code work alike.
            if (st.bold++ == 0) st.out += "**";
        } else {
            if (st.bold == 1) st.out += "**";
            if (st.bold > 0) --st.bold;
        }
    } else if (name == "i" || name == "em") {
        if (!closing) {
            if (st.italic++ == 0) st.out += "*";
        } else {
            if (st.italic == 1) st.out += "*";
            if (st.italic > 0) --st.italic;
        }
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '0' && name[1] <= '9') {
        if (!closing) {
            st.heading = static_cast<unsigned>(name[1] - '0');
            ensure_blank_line(st.out);
            st.out.append(st.heading, '#');
            st.out += ' ';
        } else {
            st.heading = 0;
            ensure_blank_line(st.out);
        }
    } else if (name == "ul" || name == "ol") {
        if (!closing) {
            st.lists.push_back({name == "ol", 0});
            end_line(st.out);
        } else {
            if (!st.lists.empty()) st.lists.pop_back();
            ensure_blank_line(st.out);
        }
    } else if (name == "li") {
        if (!closing) list_item(st, attrs);
    } else if (name == "hr") {
        ensure_blank_line(st.out);
        st.out += "---\n\n";
    } else if (name == "pre") {
        if (!closing) {
            st.in_pre = true;
            ensure_blank_line(st.out);
            st.out += "```\n";
        } else {
            st.in_pre = false;
            end_line(st.out);
            st.out += "```\n\n";
        }
    } else if (name == "code") {
        // The fence already marks the text as code, and backticks inside it would show up
        // literally.
        if (st.in_pre) return;
        if (!closing) {
            if (st.code++ == 0) st.out += "`";
        } else {
            if (st.code == 1) st.out += "`";
            if (st.code > 0) --st.code;
        }
    } else if (name == "blockquote") {
        ensure_blank_line(st.out);
        if (!closing) st.out += "> ";
    } else if (name == "figure") {
        if (!closing && (attrs.find("audio-node") != std::string::npos ||
                         attrs.find("data-type") != std::string::npos)) {
            voice_recording(st, attrs);
        }
    }
}

// Reduces each run of blank lines to one and cuts trailing space, but leaves leading space, which
// carries the nesting of list items. "a\n\n\n\nb  \n" becomes "a\n\nb".
std::string tidy(const std::string& out) {
    std::string result;
    bool in_blank_run = false;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = out.size();
        std::string_view line(out.data() + start, end - start);
        if (!line.empty() && line.back() == '\r' && !last) line.remove_suffix(1);
        if (trim_unicode(line).empty()) {
            if (!in_blank_run) result += '\n';
            in_blank_run = true;
        } else {
            result += trim_unicode_end(line);
            result += '\n';
            in_blank_run = false;
        }
        start = end + 1;
    }
    return trim_unicode(result);
}

}  // namespace

std::string html_md_cleanup(std::string_view text, std::string_view pattern, char character) {
    // An empty pattern would match at the same position forever.
    if (pattern.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(pattern); hit != std::string_view::npos;
         hit = text.find(pattern, pos)) {
        out.append(text.substr(pos, hit - pos));
        out += character;
        // Goes on behind the match, so the character put in is not searched again within this
        // call.
        pos = hit + pattern.size();
    }
    out.append(text.substr(pos));
    return out;
}

void ensure_blank_line(std::string& text) {
    if (text.size() >= 2 && text.ends_with("\n\n")) return;
    if (!text.empty() && text.back() == '\n') {
        text += '\n';
    } else {
        text += "\n\n";
    }
}

std::optional<std::string> tag_attr_value(std::string_view attrs, std::string_view name) {
    // The double-quoted form is tried over the whole text before the single-quoted one, whichever
    // comes first in the tag.
    for (char quote : {'"', '\''}) {
        std::string pattern(name);
        pattern += '=';
        pattern += quote;
        const std::size_t at = attrs.find(pattern);
        if (at == std::string_view::npos) continue;
        const std::size_t start = at + pattern.size();
        const std::size_t end = attrs.find(quote, start);
        if (end == std::string_view::npos) continue;
        return std::string(attrs.substr(start, end - start));
    }
    return std::nullopt;
}

std::string html_to_markdown(std::string_view html) {
    if (trim_unicode(html).empty()) return {};
    State st;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] == '<') {
            std::size_t end = html.find('>', i + 1);
            // A tag that is never closed takes the rest of the input. Both branches move i
            // forward, so the loop ends.
            const std::size_t stop = end == std::string_view::npos ? html.size() : end;
            handle_tag(st, html.substr(i + 1, stop - i - 1));
            i = end == std::string_view::npos ? html.size() : end + 1;
        } else {
            std::size_t end = html.find('<', i);
            if (end == std::string_view::npos) end = html.size();
            handle_text(st, html.substr(i, end - i));
            i = end;
        }
    }
    return tidy(st.out);
}

}  // namespace vellumora::notes
