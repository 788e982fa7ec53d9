#pragma once
// Study-note HTML to Markdown: a single-pass scanner over the fixed set of elements the note
// editor writes (paragraphs, line breaks, bold and italic, headings h0-h9, bullet, numbered and
// task lists, code and pre, block quotes, rules, voice-recording figures). It builds no tree and
// closes nothing the HTML leaves open; unknown markup is dropped and its text kept. Pure
// functions; never fail; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vellumora::notes {

[[nodiscard]] std::string html_to_markdown(std::string_view html);

// The value of attribute `name` in a tag's raw attribute text: the text after name="
// (or, failing that, name=') up to the matching quote, undecoded; none when neither is found
// closed. A plain substring search, so it also matches inside a longer attribute name.
[[nodiscard]] std::optional<std::string> tag_attr_value(std::string_view attrs,
                                                        std::string_view name);

// Makes `text` end with an empty line: two line feeds at its end (an empty text becomes "\n\n").
void ensure_blank_line(std::string& text);

// A copy of `text` with every occurrence of `pattern`, left to right without overlap, replaced
// by `character`.
[[nodiscard]] std::string html_md_cleanup(std::string_view text, std::string_view pattern,
                                          char character);

}  // namespace vellumora::notes
