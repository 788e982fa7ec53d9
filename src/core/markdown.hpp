#pragma once
// Markdown to HTML: CommonMark with the table and strikethrough extensions and no others. Raw
// HTML in the text is not passed through and links with unsafe schemes (javascript:, ...) are
// dropped, so the result can go into a note as it is. Pure; safe from any thread.

#include <string>
#include <string_view>

namespace vellumora {

[[nodiscard]] std::string markdown_to_html(std::string_view markdown);

}  // namespace vellumora
