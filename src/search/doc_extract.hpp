#pragma once
// The text of a document attached to a chat message: PDF (a small scanner of content streams,
// with Poppler for the files it finds no text in), Word (a scanner of word/document.xml), the
// four spreadsheet formats (search/spreadsheet) and plain-text formats as stored. The agent
// turns a message that names an attachment into a request holding the document's text.
//
// Bounds: only regular files are read; a file over 10 MiB is refused before it is read; what its
// compressed parts expand to is limited to 64 MiB per file (PDF streams together, zip entries
// each); the text handed on is cut at 20,000 characters with a notice. Everything here blocks; any
// thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::search {

inline constexpr std::uintmax_t kMaxAttachmentBytes = 10'485'760;
inline constexpr std::size_t kMaxExpandedBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxAttachmentChars = 20'000;

// A last user message beginning "File attached: {path}" (the learner's words on the lines after
// it) becomes a request holding the document's text, or the reason it could not be read; any
// other text is returned unchanged. Never fails.
[[nodiscard]] std::string expand_attachment(std::string_view text);

// The bytes of an attachment: a regular file (links followed) of at most kMaxAttachmentBytes,
// read no further than one byte past that. Errors: "Not a regular file" (a device, a pipe, a
// folder: none of them is opened so that it could block or feed without end), "File too large
// (max 10 MB)", and the system's text.
[[nodiscard]] Result<std::string> read_attachment_file(const std::filesystem::path& path);

// The document's text by its extension (ASCII case ignored); the error texts are the readers'.
[[nodiscard]] Result<std::string> extract_document_text(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> extract_pdf_text(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> extract_docx_text(const std::filesystem::path& path);

// The text of a PDF file's bytes by the scanner alone (empty when it finds none); fails only
// when the streams expand beyond the limit.
[[nodiscard]] Result<std::string> scan_pdf_text(std::string_view bytes);
// The first PDF literal string in `text` (from its first "(" to the matching ")"), escapes
// decoded, bytes from 128 up read as U+0080..U+00FF; none when there is no "(" or no closing ")".
[[nodiscard]] std::optional<std::string> decode_pdf_string(std::string_view text);
// The text of a DOCX main part: the w:t runs (a space after each), a line end after each
// paragraph, references left as written, consecutive blank lines folded into one, trimmed.
[[nodiscard]] std::string docx_xml_text(std::string_view xml);

}  // namespace vellumora::search
