// Study-note HTML to Markdown, as a table of inputs and the exact texts they give.

#include "notes/html_md.hpp"

#include <gtest/gtest.h>

namespace vellumora::notes {
namespace {

TEST(HtmlToMarkdown, ConvertsTheEditorsElements) {
    // In the list cases, `start="5"` is ignored, and the outer list goes on with 3 after a nested
    // one, so each list keeps its own counter. A box needs the taskItem type; `data-checked` alone
    // gives a plain item, and a task item without it counts as open.
    struct Case {
        const char* html;
        const char* markdown;
    } cases[] = {
        {"", ""},
        {" \n\t ", ""},
        {"<h2>T</h2><p>x</p>", "## T\n\nx"},
        {"<p>a</p><p></p><p> </p><p>b</p>", "a\n\nb"},
        {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        {"<ul><li><p>a</p></li><li><p>b</p></li></ul>", "- a\n\n- b"},
        {"<ol><li>a</li><li>b</li><li>c</li></ol>", "1. a\n2. b\n3. c"},
        {"<ol start=\"5\"><li>a</li><li>b<ul><li>x</li></ul></li><li>c</li></ol>",
         "1. a\n2. b\n\n  - x\n\n3. c"},
        {"<ul><li data-type=\"taskItem\" data-checked=\"true\">done</li>"
         "<li data-type=\"taskItem\" data-checked=\"false\">todo</li>"
         "<li data-type=\"taskItem\">bare</li><li data-checked=\"true\">plain</li></ul>",
         "- [x] done\n- [ ] todo\n- [ ] bare\n- plain"},
        {"<b>x <strong>y</strong> z</b>", "**x y z**"},
        {"<b>x", "**x"},
        {"</b>x<i>y</i>", "x*y*"},
        {"<em>a</em> <code>c</code>", "*a* `c`"},
        {"<pre><code>int  x;\n\n\n  y;   \n</code></pre>", "```\nint  x;\n\n  y;\n```"},
        {"<blockquote><p>q</p></blockquote>after", "> q\n\nafter"},
        {"a<hr>b", "a\n\n---\n\nb"},
        {"a<br>b<br/>c", "a\nb\nc"},
        {"&amp;lt;", "<"},
        {"&#x27;", "&#x27;"},
        {"a&nbsp;b &quot;c&quot; &apos;d&#39;", "a b \"c\" 'd'"},
        {"<figure data-type=\"audio\" data-file-path=\"/r/v.wav\"><p>inner <b>bold</b></p>"
         "<figure>x</figure></figure>after",
         "> [Voice Recording: /r/v.wav]\ninner boldxafter"},
        {"<figure class=\"audio-node\"></figure>", "> [Voice Recording]"},
        {"<figure>plain</figure>", "plain"},
        {"<a href=\"https://x\">link</a> <u>u</u> <mark>m</mark> <span>s</span>", "link u m s"},
        {"text<p class=\"x\" unclosed and more", "text"},
        {"<H1>Big</H1>", "# Big"},
        {"<h0>zero</h0>", "zero"},
        {"<p>  spaced   words  </p>", "spaced words"},
    };
    // Bold inside bold adds no second pair of asterisks, a stray closing tag vanishes, and a tag
    // that never ends swallows the rest. Within an audio figure the markers are dropped and the
    // text is kept up to the matching end tag, past the nested figure. Code blocks keep their
    // inner spaces but lose trailing ones, and a run of blank lines shrinks to one.
    for (const auto& c : cases) EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
}

TEST(HtmlToMarkdown, AttributeValuesAndHelpers) {
    EXPECT_EQ(tag_attr_value(R"(data-type="taskItem" data-checked='true')", "data-checked"),
              "true");
    EXPECT_EQ(tag_attr_value(R"(x-data-type="a")", "data-type"), "a");  // substring match
    // A value whose closing quote is missing counts as absent.
    EXPECT_EQ(tag_attr_value(R"(data-type="open)", "data-type"), std::nullopt);
    // The first match opens with a double quote that never closes, so the search moves on to the
    // second match and its single quotes.
    EXPECT_EQ(tag_attr_value(R"(data-type="open data-type='b')", "data-type"), "b");
    EXPECT_EQ(tag_attr_value("", "data-type"), std::nullopt);

    std::string s;
    ensure_blank_line(s);
    // Empty text gets both newlines too; there is no exception for the start of the output.
    EXPECT_EQ(s, "\n\n");
    s = "a\n";
    ensure_blank_line(s);
    // Only the missing newline is added, and a second call changes nothing, so callers may repeat
    // it freely.
    EXPECT_EQ(s, "a\n\n");
    ensure_blank_line(s);
    EXPECT_EQ(s, "a\n\n");

    EXPECT_EQ(html_md_cleanup("a\r\nb\r\n", "\r\n", '\n'), "a\nb\n");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // third stays. Each match is replaced by a single character.
    EXPECT_EQ(html_md_cleanup("aaa", "aa", 'b'), "ba");
}

}  // namespace
}  // namespace vellumora::notes
