/*
 * Turns a query into a numbered plain-text list of results, or into a failure text. The tool entry
 * reads the arguments and the configured page, has the finished address checked by the guard,
 * fetches it and hands the body to a parser that looks for marks in the text and builds no HTML
 * tree. The parser's finders remember their last hit, and its titles and snippets draw on one
 * markup budget. No state survives a call.
 */
#include "agent/web_search.hpp"

#include <fmt/format.h>

#include "agent/tool_args.hpp"
#include "agent/tool_context.hpp"
#include "agent/web_fetch.hpp"
#include "app/app_state.hpp"
#include "core/text.hpp"
#include "db/settings.hpp"

namespace vellumora::agent {
namespace {

constexpr std::string_view kNoneRetrieved =
    "No results were retrieved \u2014 do not answer as though any were.";
// A hostile page could make every result's anchor run to the page's far end: the text made of
// anchors stops growing past this much markup.
constexpr std::size_t kAnchorMarkupBudget = 16u << 20;

// find() over one text for one needle from positions that only grow: a position between the
// last start and the last answer has that same answer, so a run of searches reads the text once.
class ForwardFind {
  public:
    ForwardFind(std::string_view text, std::string_view needle) : text(text), needle(needle) {}
    std::size_t operator()(std::size_t from) {
        // After a search from 10 that hit at 50, a call from 30 returns 50 unsearched, while 51
        // starts a new search. After a miss, later positions miss too. A position before
        // `last_from` is searched afresh, since an earlier hit may lie there.
        if (known && from >= last_from && (last == std::string_view::npos || from <= last))
            return last;
        known = true;
        last_from = from;
        last = from > text.size() ? std::string_view::npos : text.find(needle, from);
        return last;
    }

  private:
    std::string_view text, needle;
    bool known = false;
    std::size_t last_from = 0, last = 0;
};

// A position inside an opening tag is enough, such as the class name a result is found by: the
// next ">" ends that tag and the text starts behind it.
struct AnchorReader {
    explicit AnchorReader(std::string_view page)
        : page(page), open(page, ">"), close(page, "</a>") {}
    // anchor_text_after(page from `at` on), within the budget.
    std::optional<std::string> text_after(std::size_t at, std::size_t& spent) {
        const std::size_t gt = open(at);
        if (gt == std::string_view::npos) return std::nullopt;
        const std::size_t end = close(gt + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // Counted before the text is made. The caller's `spent` only grows, so once it passes the
        // budget, later anchors of the same run give none as well.
        spent += end - gt;
        if (spent > kAnchorMarkupBudget) return std::nullopt;
        return std::string(trim_unicode_view(html_to_text(page.substr(gt + 1, end - gt - 1))));
    }
    std::string_view page;
    ForwardFind open, close;
};

// Writes UTF-8. Two bytes reach up to 0x7FF, and the callers pass at most 0xFF: 0xE9 becomes 0xC3
// 0xA9.
void append_char(std::string& out, unsigned value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Two bytes read as a number in base 16, a leading "+" allowed; -1 when they are not one.
int escape_value(char a, char b) {
    // "+5" gives 5; "2F" gives 2 * 16 + 15 = 47.
    if (a == '+') return hex_digit_value(b);
    const int hi = hex_digit_value(a), lo = hex_digit_value(b);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

std::string form_encode(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // Unsigned, so the value is 0 to 255 and fills exactly two hexadecimal digits: "é" in
        // UTF-8 becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace

std::string decode_result_link(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '%') {
            append_char(out, static_cast<unsigned char>(c));
            continue;
        }
        // Digits missing at the end of the text count as "0", so a final "%4" reads as "%40" and
        // gives "@".
        const char a = i + 1 < raw.size() ? raw[i + 1] : '0';
        const char b = i + 2 < raw.size() ? raw[i + 2] : '0';
        i += 2;
        const int value = escape_value(a, b);
        if (value < 0)
            out += '%';
        else
            append_char(out, static_cast<unsigned>(value));
    }
    return out;
}

std::optional<std::string> anchor_text_after(std::string_view fragment) {
    std::size_t spent = 0;
    return AnchorReader(fragment).text_after(0, spent);
}

std::optional<std::string> parse_search_results(std::string_view page) {
    std::string out;
    int count = 0;
    std::size_t pos = 0, spent = 0;
    ForwardFind result_a(page, "result__a"), href(page, "href=\""), quote(page, "\""),
        snippet_at(page, "result__snippet");
    // Two readers, because a snippet's mark can lie beyond the next title's: with a shared one,
    // that title would step back and lose the remembered hit.
    AnchorReader titles(page), snippets(page);
    while (count < kMaxSearchResults && pos < page.size()) {
        const std::size_t a = result_a(pos);
        if (a == std::string_view::npos) break;
        // Stays empty when there is no href or no closing quote; the result is still listed, with
        // an empty last line.
        std::string link;
        if (const std::size_t h = href(a); h != std::string_view::npos) {
            const std::size_t start = h + 6;
            if (const std::size_t q = quote(start); q != std::string_view::npos) {
                const std::string_view raw = page.substr(start, q - start);
                const std::size_t u = raw.find("uddg=");
                link = u == std::string_view::npos ? std::string(raw)
                                                   : decode_result_link(raw.substr(u + 5));
            }
        }
        const std::string title = titles.text_after(a, spent).value_or("");
        std::string snippet;
        if (const std::size_t s = snippet_at(a); s != std::string_view::npos)
            snippet = snippets.text_after(s, spent).value_or("");
        // A mark without title text takes neither a number nor one of the eight places, so the
        // list counts without gaps.
        if (!title.empty()) {
            ++count;
            out += fmt::format("[{}] {}\n{}\n{}\n\n", count, title, snippet, link);
        }
        // Past the nine characters of "result__a", so the same mark is not found again.
        pos = a + 9;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Result<std::string> run_web_search(std::string_view query, std::string_view results_page,
                                   const UrlGuard& guard, const std::function<bool()>& cancelled) {
    const std::string page(results_page);
    // The query "a b" adds "?q=a+b", or "&q=a+b" when the page address already holds a "?".
    const std::string url =
        page + (page.find('?') == std::string::npos ? "?" : "&") + "q=" + form_encode(query);
    auto target = guard.check(url);
    if (!target) return fail("search request failed: " + target.error().text());
    auto got = guarded_get(*target, web_request(std::chrono::seconds(20), cancelled), guard);
    if (!got) return fail("search request failed: " + got.error().text());
    const HttpReply& reply = got->reply;
    // Tested before the body is looked at, so an error page is never searched for results.
    if (reply.status != 200) {
        return fail(fmt::format(
            "search failed: DuckDuckGo returned HTTP {} {}. This usually means the search was "
            "rate-limited or challenged as a bot. {}",
            reply.status, status_reason(reply.status), kNoneRetrieved));
    }
    auto body = reply_text(reply);
    if (!body) return fail("read response: " + reply.body_error.value_or("unreadable"));
    auto list = parse_search_results(*body);
    if (!list) {
        return fail(fmt::format(
            "search failed: no results could be parsed from DuckDuckGo's response, which usually "
            "means a bot challenge or a change to their markup. {}",
            kNoneRetrieved));
    }
    return std::move(*list);
}

std::string web_search_url(const AppState* state) {
    if (state == nullptr) return std::string(kDefaultWebSearchUrl);
    const auto value = db::app_setting_or_none(state->db, kWebSearchUrlKey);
    // A view into `value`, which must live until the returned string is built. Unset and blank
    // settings both come out empty here.
    const std::string_view page = value ? trim_unicode_view(*value) : std::string_view();
    return page.empty() ? std::string(kDefaultWebSearchUrl) : std::string(page);
}

Result<std::string> web_search_tool(const Json& arguments, const ToolContext& context) {
    const auto args = TRY(read_tool_args<QueryArgs>(arguments, "missing query"));
    // The address string and the guard are temporaries that last until this call returns, which is
    // enough because the search runs to its end inside it.
    return run_web_search(args.query, web_search_url(&context.app_state), PublicUrlGuard(),
                          context.cancelled);
}

}  // namespace vellumora::agent
