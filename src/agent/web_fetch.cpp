/*
 * Fetches a web page and turns its HTML into plain text, keeping just the main article when one
 * can be found. The body goes to readable_page_text, which first tries the article finder on a
 * libxml2 tree and otherwise strips the whole page. The finder measures the tree, passes paragraph
 * scores up to ancestors and picks the best node with its fitting siblings. Those nodes are
 * written out as bare markup, so both routes end in html_to_text. The tree belongs to
 * article_text, and the finder's node pointers are valid only while that call runs.
 */
#include "agent/web_fetch.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "agent/tool_args.hpp"
#include "agent/tool_context.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

// ---- html_to_text

// Whether white space, or nothing, follows the first `k` bytes of `t`.
bool word_ends_at(std::string_view t, std::size_t k) {
    // Trimming shortens the remainder only when it begins with white space, so comparing sizes
    // answers the question. `k` must not exceed the size of `t`, because substr throws past the
    // end; the caller makes sure by testing the prefix first.
    return k == t.size() || trim_unicode_start(t.substr(k)).size() != t.size() - k;
}

// What one tag does to the text pass in html_to_text. Keep leaves the skipping state as it was.
struct TagEffect {
    enum class Skip { Keep, Begin, End };
    Skip script = Skip::Keep;
    Skip style = Skip::Keep;
    bool line_break = false;
};

TagEffect evaluate_tag(std::string_view tag) {
    const std::string_view t = trim_unicode_start(tag);
    // Every test below looks at no more than the first seven bytes, lower-cased.
    char head[8] = {};
    const std::size_t head_size = std::min<std::size_t>(t.size(), 7);
    for (std::size_t k = 0; k < head_size; ++k) head[k] = ascii_lower(t[k]);
    const std::string_view h(head, head_size);
    TagEffect e;
    // A prefix is enough here, so "script src=x" matches without its attributes being parsed.
    if (h.starts_with("script"))
        e.script = TagEffect::Skip::Begin;
    else if (h.starts_with("/script"))
        e.script = TagEffect::Skip::End;
    if (h.starts_with("style"))
        e.style = TagEffect::Skip::Begin;
    else if (h.starts_with("/style"))
        e.style = TagEffect::Skip::End;
    // The name is the first word.
    static constexpr std::array<std::string_view, 13> kBreaking = {
        "p", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "/p", "div", "/div"};
    // The whole word has to match, so "pre" does not count as "p" while "p class=x" does.
    e.line_break = std::any_of(kBreaking.begin(), kBreaking.end(), [&](std::string_view name) {
        return h.starts_with(name) && word_ends_at(t, name.size());
    });
    return e;
}

// The entities of the list replaced one after the other, each over the result of the one
// before: "&amp;" first, so an "&" it leaves may begin one of the others, and no later
// replacement can make a new match. One pass does the same.
void append_decoded(std::string& out, std::string_view line) {
    // The names lack their "&" because the search has already stepped over it.
    static constexpr std::pair<std::string_view, char> kOthers[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"#39;", '\''}, {"nbsp;", ' '}};
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t amp = line.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(line.substr(i));
            return;
        }
        out.append(line.substr(i, amp - i));
        std::size_t next = amp + 1;
        // For "&amp;lt;" the "amp;" is stepped over, "lt;" matches and "<" comes out. For
        // "&amp;amp;lt;" only the first "amp;" is taken, nothing matches after it, and "&amp;lt;"
        // comes out.
        if (line.substr(next, 4) == "amp;") next = amp + 5;
        const std::string_view rest = line.substr(next);
        bool replaced = false;
        for (const auto& [name, ch] : kOthers) {
            if (rest.starts_with(name)) {
                out += ch;
                next += name.size();
                replaced = true;
                break;
            }
        }
        // An "&" that begins no listed entity is kept, so "a & b" comes out unchanged.
        if (!replaced) out += '&';
        i = next;
    }
}

// ---- the article scorer

bool is_tag(const xmlNode* n, const char* name) {
    // An exact comparison is enough because libxml2's HTML parser gives element names in lower
    // case.
    return n->type == XML_ELEMENT_NODE && n->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string_view tag_name(const xmlNode* n) {
    return n->name != nullptr ? std::string_view(reinterpret_cast<const char*>(n->name))
                              : std::string_view();
}

template <std::size_t N>
bool name_in(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Compared with the whole tag name. A match leaves out the element and everything below it.
constexpr std::array<std::string_view, 16> kNeverContent = {
    "script", "style", "noscript", "template", "nav",      "header", "footer", "aside",
    "iframe", "svg",   "button",   "select",   "textarea", "object", "canvas", "dialog"};
// Searched as substrings of class and id, so "nav" also hits "navbar". A positive word in either
// attribute overrides them.
constexpr std::array<std::string_view, 18> kNegativeWords = {
    "comment", "footer", "sidebar", "menu",    "nav",        "share",
    "social",  "advert", "promo",   "related", "banner",     "cookie",
    "popup",   "modal",  "widget",  "sponsor", "breadcrumb", "masthead"};
constexpr std::array<std::string_view, 9> kPositiveWords = {
    "article", "content", "main", "post", "entry", "story", "text", "body", "blog"};
constexpr std::array<std::string_view, 20> kBlockTags = {
    "p",  "div", "section", "article", "table", "ul", "ol",     "pre",  "blockquote", "h1",
    "h2", "h3",  "h4",      "h5",      "h6",    "dl", "figure", "form", "main",       "hr"};

std::string attribute(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr) return {};
    std::string out = ascii_lower(reinterpret_cast<const char*>(v));
    // xmlGetProp returns a fresh copy that the caller must release, so the text is moved into a
    // string first.
    xmlFree(v);
    return out;
}

template <std::size_t N>
bool mentions(std::string_view names, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return names.find(w) != std::string_view::npos; });
}

// The weight of an element's class and id: boilerplate words leave it out altogether.
enum class Standing { Plain, Positive, Excluded };

// Decides from the attributes alone. The presence of "hidden" excludes the element whatever its
// value or class.
Standing standing_of(const xmlNode* n) {
    if (xmlHasProp(n, reinterpret_cast<const xmlChar*>("hidden")) != nullptr)
        return Standing::Excluded;
    // The space keeps a word from forming across the join: class "na" with id "v" does not read as
    // "nav".
    const std::string names = attribute(n, "class") + " " + attribute(n, "id");
    const bool positive = mentions(names, kPositiveWords);
    // The positive words win: "post-sidebar" contains both "post" and "sidebar" and stays
    // Positive.
    if (!positive && mentions(names, kNegativeWords)) return Standing::Excluded;
    return positive ? Standing::Positive : Standing::Plain;
}

// Measurements of one element. The counts start with its own text nodes and grow as its children
// are finished, so they are complete only once the walk has left the element.
struct NodeStats {
    std::size_t chars = 0;       // text characters below, boilerplate left out
    std::size_t link_chars = 0;  // of which inside links
    std::size_t commas = 0;
    bool excluded = false;
    // Looks at direct children only. It tells a div that holds running text from one that is a
    // container.
    bool has_block_child = false;
    double score = 0.0;
    // Set when a paragraph first passes a score to this element. A flag is needed because a real
    // score may be zero or negative.
    bool candidate = false;
};

// Picks the article out of a parsed page. It stores pointers into the tree, so the document must
// outlive it. Call find() once and before excluded(): measuring adds to the totals and the element
// list without clearing them.
class ArticleFinder {
  public:
    explicit ArticleFinder(xmlNode* root) : root(root) {}

    // The article's nodes in document order; empty when none was found.
    std::vector<const xmlNode*> find() {
        measure();
        score_paragraphs();
        const xmlNode* top = nullptr;
        double best = 0.0;
        for (const xmlNode* node : elements_in_order) {
            NodeStats& s = stats[node];
            if (!s.candidate) continue;
            // Scales by the share of text outside links: a score of 40 with half the text in links
            // becomes 20. It is written back because the sibling test below compares scaled
            // scores.
            s.score *= 1.0 - link_density(s);
            // Strictly greater, so on a tie the earlier element wins, which is the outer one when
            // they are nested. The null test lets the first candidate in even with a negative
            // score.
            if (top == nullptr || s.score > best) {
                top = node;
                best = s.score;
            }
        }
        if (top == nullptr) return {};
        const xmlNode* parent = top->parent;
        // Without a parent element there are no siblings to weigh, so the top node stands alone.
        if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return {top};
        // A sibling needs a fifth of the best score and at least 10: a best of 80 asks for 16, a
        // best of 30 asks for 10.
        const double threshold = std::max(10.0, best * 0.2);
        std::vector<const xmlNode*> out;
        for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            const auto it = stats.find(c);
            if (c == top) {
                out.push_back(c);
            } else if (it == stats.end() || it->second.excluded) {
                continue;
            } else if (it->second.candidate && it->second.score >= threshold) {
                out.push_back(c);
            } else if (is_tag(c, "p")) {
                // Scores go to ancestors, so a paragraph holding only text is no candidate and is
                // judged by its own text. It joins with over 80 characters and under a quarter of
                // them in links, or at any length with a comma and no link text.
                const auto& s = it->second;
                const double density = link_density(s);
                if ((s.chars > 80 && density < 0.25) ||
                    (s.chars > 0 && s.link_chars == 0 && s.commas > 0))
                    out.push_back(c);
            }
        }
        return out;
    }

    // Also false for a node that was never measured, so for something below a left-out element the
    // answer says nothing about its ancestors.
    [[nodiscard]] bool excluded(const xmlNode* n) const {
        const auto it = stats.find(n);
        return it != stats.end() && it->second.excluded;
    }

  private:
    static double link_density(const NodeStats& s) {
        // An element without text counts as link-free, which also avoids dividing by zero.
        return s.chars == 0 ? 0.0
                            : static_cast<double>(s.link_chars) / static_cast<double>(s.chars);
    }

    // One walk in document order without recursion; each element's totals are added to its
    // parent's when the walk leaves it.
    void measure() {
        const xmlNode* n = root;
        while (n != nullptr) {
            bool descend = false;
            if (n->type == XML_ELEMENT_NODE) {
                const bool left_out =
                    name_in(tag_name(n), kNeverContent) || standing_of(n) == Standing::Excluded;
                // Noted before the left-out test takes effect, so a hidden div still makes its
                // parent a container.
                if (n != root && n->parent != nullptr && n->parent->type == XML_ELEMENT_NODE &&
                    name_in(tag_name(n), kBlockTags))
                    stats[n->parent].has_block_child = true;
                stats[n].excluded = left_out;
                // Nothing below a left-out element is visited, so its text reaches no total and
                // its descendants get no entry.
                descend = !left_out;
                elements_in_order.push_back(n);
            } else if (n->type == XML_TEXT_NODE && n->content != nullptr && n != root) {
                // Trimmed first, so indentation between tags adds nothing. Code points are
                // counted, so a multi-byte character counts once.
                const std::string_view text =
                    trim_unicode_view(reinterpret_cast<const char*>(n->content));
                NodeStats& p = stats[n->parent];
                p.chars += count_code_points(text);
                p.commas += static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
            }
            if (descend && n->children != nullptr) {
                n = n->children;
                continue;
            }
            // `n` is done: add its totals to its parent's, then go on with its next sibling,
            // finishing each parent that runs out of children on the way up.
            for (;;) {
                // Stops before the root's own siblings. By now each child of the root that was
                // kept has added its totals.
                if (n == root) return;
                if (n->type == XML_ELEMENT_NODE) roll_up(n);
                if (n->next != nullptr) {
                    n = n->next;
                    break;
                }
                n = n->parent;
                if (n == nullptr) return;
            }
        }
    }

    void roll_up(const xmlNode* n) {
        if (n->parent == nullptr || n->parent->type != XML_ELEMENT_NODE) return;
        const auto it = stats.find(n);
        if (it == stats.end() || it->second.excluded) return;
        // The walk enters a parent before its children, so the entry exists and nothing is
        // inserted. An insertion could rehash the map and invalidate `it`.
        NodeStats& p = stats[n->parent];
        const NodeStats& s = it->second;
        p.chars += s.chars;
        p.commas += s.commas;
        // All text inside a link is link text, so an "a" with 12 characters adds 12 to both
        // totals. Other elements pass on what they gathered from below.
        p.link_chars += is_tag(n, "a") ? s.chars : s.link_chars;
    }

    // The starting score of an ancestor: a div with class "content" begins at 5 + 25 = 30, a plain
    // li at -3.
    static double base_score(const xmlNode* n) {
        const std::string_view name = tag_name(n);
        double score = 0.0;
        if (name == "article")
            score = 10.0;
        else if (name == "main" || name == "div" || name == "section")
            score = 5.0;
        else if (name == "pre" || name == "td" || name == "blockquote")
            score = 3.0;
        else if (name == "address" || name == "ol" || name == "ul" || name == "dl" ||
                 name == "dd" || name == "dt" || name == "li" || name == "form")
            score = -3.0;
        else if ((name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') ||
                 name == "th")
            score = -5.0;
        if (standing_of(n) == Standing::Positive) score += 25.0;
        return score;
    }

    void score_paragraphs() {
        for (const xmlNode* n : elements_in_order) {
            const NodeStats s = stats[n];
            // Text under 25 characters, such as a label, gives its ancestors no score.
            if (s.excluded || s.chars < 25) continue;
            const std::string_view name = tag_name(n);
            // A div or section counts as a paragraph only when it has no block child. Otherwise
            // the blocks inside it are scored on their own.
            const bool paragraph = name == "p" || name == "pre" || name == "td" ||
                                   name == "blockquote" ||
                                   ((name == "div" || name == "section") && !s.has_block_child);
            if (!paragraph || excluded_above(n)) continue;
            // The division is on integers: 250 characters with 4 commas give 1 + 4 + 2 = 7. The
            // length part stops at 3, so one very long paragraph cannot decide the result by size
            // alone.
            const double score = 1.0 + static_cast<double>(s.commas) +
                                 std::min(static_cast<double>(s.chars / 100), 3.0);
            const xmlNode* a = n->parent;
            // A score of 7 adds 7 to the parent, 3.5 to the grandparent and about 1.17 one level
            // higher. The climb stops at "html", so that element is never a candidate.
            for (int level = 0;
                 level < 3 && a != nullptr && a->type == XML_ELEMENT_NODE && !is_tag(a, "html");
                 ++level, a = a->parent) {
                NodeStats& as = stats[a];
                // The base score is added once, at the first paragraph that reaches this ancestor.
                // Later paragraphs only add their share.
                if (!as.candidate) {
                    as.candidate = true;
                    as.score = base_score(a);
                }
                as.score += score / (level == 0 ? 1.0 : level == 1 ? 2.0 : 6.0);
            }
        }
    }

    // Whether an ancestor was left out (its subtree then was not measured).
    bool excluded_above(const xmlNode* n) const {
        for (const xmlNode* a = n->parent; a != nullptr && a->type == XML_ELEMENT_NODE;
             a = a->parent) {
            if (excluded(a)) return true;
        }
        return false;
    }

    xmlNode* root;
    std::unordered_map<const xmlNode*, NodeStats> stats;
    // Ancestors stand before their descendants here, which settles ties in find().
    std::vector<const xmlNode*> elements_in_order;
};

// The counterpart of append_decoded: without it a literal "<" in the text would start a tag when
// html_to_text reads the markup. Quotes can stay, as no attributes are written.
void escape_into(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

// The nodes' markup again, tags without attributes and text escaped, so that html_to_text reads
// the article as it reads a page. Left-out elements are dropped.
std::string article_markup(const std::vector<const xmlNode*>& nodes, const ArticleFinder& finder) {
    std::string out;
    for (const xmlNode* top : nodes) {
        const xmlNode* n = top;
        while (n != nullptr) {
            bool descend = false;
            if (n->type == XML_ELEMENT_NODE && !finder.excluded(n)) {
                out += '<';
                out += tag_name(n);
                out += '>';
                descend = true;
            } else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) &&
                       n->content != nullptr) {
                escape_into(out, reinterpret_cast<const char*>(n->content));
            }
            if (descend && n->children != nullptr) {
                n = n->children;
                continue;
            }
            // Only an element without children gets here with `descend` set. One with children is
            // closed below, when the walk climbs back to it.
            if (descend) fmt::format_to(std::back_inserter(out), "</{}>", tag_name(n));
            // Closes each parent that has run out of children and stops at `top`, so the siblings
            // of `top` are not written.
            while (n != top && n->next == nullptr) {
                n = n->parent;
                fmt::format_to(std::back_inserter(out), "</{}>", tag_name(n));
            }
            if (n == top) break;
            n = n->next;
        }
    }
    return out;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::optional<std::string> article_text(std::string_view html) {
    // The parser takes the length as an int, so larger input is refused before the cast could
    // narrow it.
    if (html.empty() || html.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // libxml2's global set-up must not be raced on its first use.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Recovery mode builds a tree from broken markup, and NONET keeps the parser off the network.
    // The encoding is given as UTF-8, so the input must already be in it, whatever the page
    // declares.
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_COMPACT));
    if (!doc) return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return std::nullopt;
    ArticleFinder finder(root);
    const auto nodes = finder.find();
    if (nodes.empty()) return std::nullopt;
    return html_to_text(article_markup(nodes, finder));
}

}  // namespace

// Works in two passes. The first drops tags and script or style content and puts a newline at each
// breaking tag; the second trims the lines, merges blank ones and decodes entities.
std::string html_to_text(std::string_view html) {
    std::string first;
    first.reserve(html.size() / 2);
    bool in_tag = false;
    bool skipping = false;
    std::size_t tag_start = 0, tag_end = 0;  // the tag text since the most recent "<"
    std::optional<TagEffect> effect;         // its evaluation, made once
    std::size_t run = 0;                     // start of running text not yet copied
    const std::size_t size = html.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = html[i];
        if (c != '<' && c != '>') continue;
        // Running text is copied in whole stretches between angle brackets, and only when it lies
        // outside a tag and outside a skipped element.
        if (!in_tag && !skipping) first.append(html.data() + run, i - run);
        if (c == '<') {
            in_tag = true;
            // A "<" inside an open tag starts the tag over, so "<a <p>" is evaluated as "p".
            tag_start = i + 1;
            effect.reset();
        } else {
            if (in_tag) tag_end = i;
            in_tag = false;
            if (!effect) effect = evaluate_tag(html.substr(tag_start, tag_end - tag_start));
            if (effect->script == TagEffect::Skip::Begin)
                skipping = true;
            else if (effect->script == TagEffect::Skip::End)
                skipping = false;
            if (effect->style == TagEffect::Skip::Begin)
                skipping = true;
            else if (effect->style == TagEffect::Skip::End)
                skipping = false;
            if (effect->line_break) first += '\n';
        }
        run = i + 1;
    }
    // Copies the text after the last bracket. If a "<" was never closed, what follows it is
    // dropped.
    if (!in_tag && !skipping) first.append(html.data() + run, size - run);

    std::string out;
    out.reserve(first.size());
    bool previous_empty = false;
    std::string_view rest = first;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        line = trim_unicode_view(line);
        if (line.empty()) {
            // Only the first blank line of a run is written, so three in a row leave one.
            if (!previous_empty) out += '\n';
            previous_empty = true;
            continue;
        }
        previous_empty = false;
        // Decoding waits until the tags are gone, so "&lt;b&gt;" ends up as visible text and is
        // not taken for a tag.
        append_decoded(out, line);
        out += '\n';
    }
    return std::string(trim_unicode_view(out));
}

PageText readable_page_text(std::string_view html, [[maybe_unused]] std::string_view page_address) {
    if (auto article = article_text(html)) {
        // A shorter article is discarded and the whole page is used instead, marked raw so that
        // the formatters add the notice.
        if (count_code_points(trim_unicode_view(*article)) >= kMinArticleChars)
            return PageText{false, std::string(trim_unicode_view(*article))};
    }
    return PageText{true, html_to_text(html)};
}

std::string format_fetched_page(const PageText& page) {
    const std::string_view text = trim_unicode_view(page.text);
    if (!page.raw) return std::string(text);
    return fmt::format("{}\n{}", kRawTextNotice, text);
}

// The settings shared by page fetches here and in the crawler. Connecting may use up the whole
// time limit, because the total covers it as well.
HttpRequest web_request(std::chrono::milliseconds total, const std::function<bool()>& cancelled) {
    HttpRequest req;
    req.user_agent = kWebUserAgent;
    req.timeouts.connect = total;
    req.timeouts.total = total;
    req.max_body_bytes = kMaxPageBytes;
    // A body over the limit is cut and still used, so a very long page gives its beginning instead
    // of an error.
    req.over_limit = OverLimit::Truncate;
    req.abort = cancelled;
    return req;
}

Result<std::string> run_web_fetch(std::string_view url_text, const UrlGuard& guard,
                                  const std::function<bool()>& cancelled) {
    // A refusal by the guard is passed on unchanged, while errors of the request itself get a
    // prefix below.
    const VettedUrl target = TRY(guard.check(url_text));
    auto got = guarded_get(target, web_request(std::chrono::seconds(20), cancelled), guard);
    if (!got) return fail("fetch failed: " + got.error().text());
    const HttpReply& reply = got->reply;
    // Tested before the body is read, so the text of an error page is never returned as the page's
    // content.
    if (!reply.success())
        return fail(fmt::format("HTTP {} {}", reply.status, status_reason(reply.status)));
    auto body = reply_text(reply);
    if (!body) return fail("read body: " + reply.body_error.value_or("unreadable"));
    return format_fetched_page(readable_page_text(*body, got->url));
}

Result<std::string> web_fetch_tool(const Json& arguments, const ToolContext& context) {
    const auto args = TRY(read_tool_args<UrlArgs>(arguments, "missing url"));
    // The temporary guard lives until the end of the full expression, which covers the whole
    // blocking fetch.
    return run_web_fetch(args.url, PublicUrlGuard(), context.cancelled);
}

}  // namespace vellumora::agent
