/*
 * Turns an attached document into text that can stand inside a message. expand_attachment takes
 * the path from the first line, extract_document_text checks the file and picks a reader by
 * extension, and the readers defined here load the bytes through read_attachment_file, which
 * enforces the size limit. A PDF is first scanned by this code and goes to a separately loaded PDF
 * library when the scan finds no text. Errors travel up as Results until expand_attachment writes
 * them into the text it returns. The loaded PDF module is kept between calls.
 */
#include "search/doc_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/shared_library.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/unique_fd.hpp"
#include "core/zip_reader.hpp"
#include "search/spreadsheet.hpp"

namespace vellumora::search {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttachedPrefix = "File attached: ";
constexpr std::string_view kUnsupported = ". Supported: pdf, docx, xlsx, xls, txt, md";
constexpr std::string_view kNotRegular = "Not a regular file";
constexpr std::string_view kTooLarge = "File too large (max 10 MB)";
constexpr std::string_view kNoPdfText =
    "No readable text found in PDF (may be scanned or encrypted)";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// "report.final.PDF" gives "pdf". A name without a dot, or with just a leading one such as
// ".profile", gives an empty extension, which extract_document_text refuses.
std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

// Inflates zlib data, adding to `budget` what it produced; none when the data is not valid zlib
// data, an error when the budget runs out.
Result<std::optional<std::string>> inflate_stream(std::string_view data, std::size_t& budget) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::optional<std::string>{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buf - z.avail_out;
        // Checked before the output is kept, so "out" never grows past the budget left on entry.
        if (produced > budget) {
            inflateEnd(&z);
            return fail(
                fmt::format("the compressed streams expand beyond {} bytes", kMaxExpandedBytes));
        }
        // Lowers the caller's count, so one allowance covers all streams of a PDF together and
        // many small streams cannot add up past it.
        budget -= produced;
        out.append(buf, produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Cut-off or damaged data gives none even if some output came first; that output has still
    // been taken from the budget.
    if (rc != Z_STREAM_END) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(out)};
}

// The literal string starting at the "(" at `open` (escapes decoded) and the position after its
// closing ")"; none when it does not close.
std::optional<std::pair<std::string, std::size_t>> literal_at(std::string_view s,
                                                              std::size_t open) {
    // Unescaped parentheses nest: "(a(b)c)" opened at 0 gives "a(b)c" and position 7, just past
    // the closing one.
    std::string out;
    int depth = 0;
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 >= s.size()) return std::nullopt;
            const char e = s[++i];
            if (e >= '0' && e <= '7') {
                unsigned code = static_cast<unsigned>(e - '0');
                // Up to two more octal digits follow the first: \101 runs through 1 and 8 to 65,
                // which is "A".
                for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7';
                     ++k) {
                    code = code * 8 + static_cast<unsigned>(s[++i] - '0');
                }
                append_utf8(out, static_cast<char32_t>(code));
            } else if (e == 'n') {
                out += '\n';
            } else if (e == 'r') {
                out += '\r';
            } else if (e == 't') {
                out += '\t';
            } else {
                // Escaped parentheses and backslashes land here, so they are added without
                // touching the depth.
                append_utf8(out, static_cast<unsigned char>(e));
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return std::make_pair(std::move(out), i + 1);
            --depth;
        }
        append_utf8(out, c);
    }
    return std::nullopt;
}

bool ends_with_line_end(const std::string& s) { return !s.empty() && s.back() == '\n'; }

// Reads a decoded content stream line by line. BT and ET count as the bounds of a text block when
// they stand alone on a line, and a show operator counts at the end of one. A stream laid out in
// another way can give empty text, which in the end leaves the file to the PDF library.
std::string stream_text(std::string_view decoded) {
    std::string text;
    bool in_text = false;
    std::size_t start = 0;
    // After the last line "start" is size + 1, which ends the loop; an empty stream makes one pass
    // over an empty line.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        if (end == std::string_view::npos) end = decoded.size();
        std::string_view raw = decoded.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string line = trim_unicode(raw);
        start = end + 1;
        if (line == "BT") {
            in_text = true;
            continue;
        }
        if (line == "ET") {
            in_text = false;
            continue;
        }
        if (!in_text) continue;
        auto append_run = [&](const std::string& piece) {
            if (!text.empty() && !ends_with_line_end(text)) text += ' ';
            text += piece;
        };
        if (line.ends_with("Tj")) {
            if (auto s = decode_pdf_string(line)) append_run(*s);
        } else if (line.ends_with("TJ")) {
            const std::size_t open = line.find('[');
            const std::size_t close = line.rfind(']');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            const std::string_view inner =
                std::string_view(line).substr(open + 1, close - open - 1);
            // The strings of one array join without a space and the numbers between them are
            // skipped: "[(Hel) -20 (lo)] TJ" gives "Hello".
            std::string buffer;
            std::size_t i = 0;
            while (i < inner.size()) {
                if (inner[i] != '(') {
                    ++i;
                    continue;
                }
                auto lit = literal_at(inner, i);
                if (!lit) break;
                buffer += lit->first;
                i = lit->second;
            }
            if (!buffer.empty()) append_run(buffer);
        } else if ((line.ends_with("'") || line.ends_with("\"")) &&
                   line.find('(') != std::string::npos) {
            if (auto s = decode_pdf_string(line)) {
                // These two operators move to the next line before they show text, so a line end
                // takes the place of the space.
                if (!text.empty()) text += '\n';
                text += *s;
            }
        }
    }
    return text;
}

// The PDF library's module (search/pdf_module): opened the first time a PDF needs it, from
// beside the running program; a development build's test programs, which run from a folder of
// their own, also look where the build made it (a released program loads code from no fixed
// path outside its own folder).
constexpr std::string_view kPdfModuleFile = "libvellumora-pdf.so";
// Has to equal what the module's vellumora_pdf_version returns. Raise both together when the
// signature of vellumora_pdf_pages changes, since the pointer is called with the type declared
// below.
constexpr int kPdfModuleVersion = 1;

using PdfPageSink = void (*)(const char*, std::size_t, void*);
// The entry point bound from the module. It takes the file's bytes, a sink and a pointer that is
// handed back to the sink; poppler_text treats a result other than 0 as failure.
struct PdfModule {
    int (*pages)(const char*, std::size_t, PdfPageSink, void*) = nullptr;
};

// A place without the file is passed over, and one whose library does not open adds its reason and
// lets the search go on. A library that opens but lacks a symbol or reports another version ends
// the search with an error.
Result<PdfModule> load_pdf_module() {
    std::vector<fs::path> places;
    if (auto dir = executable_dir()) places.push_back(*dir / kPdfModuleFile);
#if defined(VELLUMORA_DEVELOPMENT) && defined(VELLUMORA_PDF_MODULE_BUILT)
    places.emplace_back(VELLUMORA_PDF_MODULE_BUILT);
#endif
    std::string reasons;
    for (const auto& place : places) {
        std::error_code ec;
        if (!fs::is_regular_file(place, ec)) continue;
        auto library = SharedLibrary::open(place.string());
        if (!library) {
            reasons += (reasons.empty() ? "" : "; ") + library.error().text();
            continue;
        }
        int (*version)() = nullptr;
        TRY(library->bind("vellumora_pdf_version", version));
        if (version() != kPdfModuleVersion) {
            return fail(fmt::format("{} is of another build (interface {}, not {})", place.string(),
                                    version(), kPdfModuleVersion));
        }
        PdfModule module;
        TRY(library->bind("vellumora_pdf_pages", module.pages));
        return module;
    }
    if (reasons.empty()) reasons = fmt::format("{} is not installed", kPdfModuleFile);
    return fail(reasons);
}

const Result<PdfModule>& pdf_module() {
    // Initialised once, even when several threads call, and a failure is kept too: the warning is
    // logged once, and a module installed later is not seen until the program restarts.
    static const Result<PdfModule> module = [] {
        auto loaded = load_pdf_module();
        if (!loaded) logging::warn("search", "PDF reader module: {}", loaded.error().text());
        return loaded;
    }();
    return module;
}

// The pages' text from the PDF library, pages without text left out; empty when the module is
// missing or the file cannot be read.
std::string poppler_text(std::string_view bytes) {
    const auto& module = pdf_module();
    if (!module) return {};
    struct Pages {
        std::string out;
        bool failed = false;
    } pages;
    PdfPageSink sink = [](const char* data, std::size_t size, void* user) {
        auto* p = static_cast<Pages*>(user);
        try {
            std::string text(data, size);
            if (trim_unicode(text).empty()) return;
            if (!p->out.empty()) p->out += '\n';
            p->out += text;
        } catch (...) {
            // No exception may leave the callback into the module, so the failure is noted and the
            // text of all pages is dropped afterwards.
            p->failed = true;
        }
    };
    if (module->pages(bytes.data(), bytes.size(), sink, &pages) != 0 || pages.failed) return {};
    return trim_unicode(pages.out).empty() ? std::string() : pages.out;
}

Result<std::string> read_plain(const fs::path& path) {
    auto bytes = read_attachment_file(path);
    if (!bytes) return fail("Read error: " + bytes.error().text());
    if (!is_valid_utf8(*bytes)) return fail("Read error: stream did not contain valid UTF-8");
    return std::move(*bytes);
}

}  // namespace

// Decodes the first literal in the text. Hex strings in angle brackets have no parenthesis and
// give none, so a PDF that uses just those is left to the PDF library.
std::optional<std::string> decode_pdf_string(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    auto lit = literal_at(text, open);
    if (!lit) return std::nullopt;
    return std::move(lit->first);
}

// Goes through the raw bytes from each "stream" keyword to the next "endstream", without reading
// the file's object table. A stream that does not inflate is skipped, one that uses up the shared
// budget fails the whole scan, and a file without text gives an empty string, not an error.
Result<std::string> scan_pdf_text(std::string_view bytes) {
    std::string doc;
    std::size_t budget = kMaxExpandedBytes;
    std::size_t pos = 0;
    while (true) {
        if (bytes.size() - pos < 6) break;
        const std::size_t kw = bytes.find("stream", pos);
        if (kw == std::string_view::npos) break;
        std::size_t data = kw + 6;
        if (data < bytes.size() && bytes[data] == '\r') {
            ++data;
            if (data < bytes.size() && bytes[data] == '\n') ++data;
        } else if (data < bytes.size() && bytes[data] == '\n') {
            ++data;
        }
        if (bytes.size() - std::min(data, bytes.size()) < 9) break;
        const std::size_t end = bytes.find("endstream", data);
        if (end == std::string_view::npos) break;
        // Moves past the whole of "endstream"; otherwise the next search would find the "stream"
        // inside it.
        pos = end + 9;
        // The filter is named in the dictionary ahead of the keyword, so up to 512 bytes before it
        // are searched. Near the start of the file the subtraction would wrap, hence the 0.
        const std::size_t before = kw >= 512 ? kw - 512 : 0;
        const bool flate =
            bytes.substr(before, kw - before).find("FlateDecode") != std::string_view::npos;
        std::string content(bytes.substr(data, end - data));
        if (flate) {
            auto inflated = TRY(inflate_stream(content, budget));
            if (!inflated) continue;
            content = std::move(*inflated);
        }
        const std::string text = stream_text(to_valid_utf8(content));
        if (text.empty()) continue;
        if (!doc.empty()) doc += '\n';
        doc += text;
    }
    return doc;
}

Result<std::string> extract_pdf_text(const fs::path& path) {
    auto bytes = read_attachment_file(path);
    if (!bytes) return fail("Failed to read PDF: " + bytes.error().text());
    auto text = scan_pdf_text(*bytes);
    if (!text) return fail("Failed to read PDF: " + text.error().text());
    // Just an empty scan leads to the PDF library; a scan that failed has already returned.
    if (text->empty()) *text = poppler_text(*bytes);
    if (text->empty()) return fail(std::string(kNoPdfText));
    return std::move(*text);
}

// Keeps the characters inside w:t elements, adding a space after each element and a line end after
// each paragraph. Two runs "Hello" and "world" in one paragraph give "Hello world " and a line
// end, which the final trim reduces to "Hello world".
std::string docx_xml_text(std::string_view xml) {
    std::string out;
    bool in_tag = false, in_run = false;
    std::string tag;
    for (char c : xml) {
        if (in_tag) {
            if (c == '>') {
                in_tag = false;
                const std::string body(trim_ascii(tag));
                // The space in the prefix admits attributes while keeping w:tab and w:tbl from
                // starting a run.
                if (body == "w:t" || body.starts_with("w:t ")) {
                    in_run = true;
                } else if (body == "/w:t") {
                    out += ' ';
                    in_run = false;
                } else if (body == "/w:p") {
                    out += '\n';
                }
            } else {
                tag += c;
            }
        } else if (c == '<') {
            in_tag = true;
            tag.clear();
        } else if (in_run) {
            out += c;
        }
    }
    // Folds neighbouring blank lines into one, so empty paragraphs do not pile up in the result.
    std::string tidy;
    bool blank_run = false;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string_view line(out.data() + start, end - start);
        if (trim_unicode(line).empty()) {
            if (!blank_run) tidy += '\n';
            blank_run = true;
        } else {
            tidy += line;
            tidy += '\n';
            blank_run = false;
        }
        start = end + 1;
    }
    return trim_unicode(tidy);
}

Result<std::string> extract_docx_text(const fs::path& path) {
    auto bytes = read_attachment_file(path);
    if (!bytes) return fail("Open failed: " + bytes.error().text());
    auto zip = ZipReader::open(std::move(*bytes));
    if (!zip) return fail("Not a valid DOCX (zip): " + zip.error().text());
    auto xml = zip->read("word/document.xml", kMaxExpandedBytes);
    if (!xml) return fail("Read XML error: " + xml.error().text());
    if (!*xml) return fail("word/document.xml not found in DOCX");
    if (!is_valid_utf8(**xml)) return fail("Read XML error: stream did not contain valid UTF-8");
    return docx_xml_text(**xml);
}

Result<std::string> read_attachment_file(const fs::path& path) {
    // Non-blocking, so that a pipe swapped in after the check cannot hold the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(errno_text(errno));
    struct stat st {};
    // Asked of the open descriptor, so type and size belong to the file being read even if the
    // path has come to name another.
    if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
    std::string out;
    std::size_t have = 0;
    // The extra byte leaves room for the read that returns 0: a 100-byte file gets 101 bytes and
    // the buffer never grows. The cap keeps a huge reported size from being allocated.
    out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxAttachmentBytes) +
               1);
    for (;;) {
        // Reached when the file holds more than its reported size. Doubling stops at the limit
        // plus one, the byte that proves the file too large.
        if (have == out.size()) {
            if (have > kMaxAttachmentBytes) return fail(std::string(kTooLarge));
            out.resize(std::min<std::size_t>(out.size() * 2, kMaxAttachmentBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > kMaxAttachmentBytes) return fail(std::string(kTooLarge));
    out.resize(have);
    return out;
}

// Checks by path first, which allows messages that name the size, then chooses by extension
// without looking at the content. The file can change before it is opened, so read_attachment_file
// applies the type and size rules again.
Result<std::string> extract_document_text(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return fail("Cannot stat file: " + (ec ? ec.message() : errno_text(ENOENT)));
    }
    if (!fs::is_regular_file(status)) return fail(std::string(kNotRegular));
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return fail("Cannot stat file: " + ec.message());
    if (size > kMaxAttachmentBytes) {
        // Whole units, rounded down: 12,000,000 bytes show as 11 MB.
        return fail(fmt::format("File too large ({} MB, max 10 MB)", size / 1048576));
    }
    const std::string ext = extension_of(path);
    if (ext == "pdf") return extract_pdf_text(path);
    if (ext == "docx") return extract_docx_text(path);
    if (ext == "xlsx" || ext == "xlsb" || ext == "xls" || ext == "ods") {
        return extract_spreadsheet_text(path, ext);
    }
    // Returned as they are, so the tags of html and xml stay in the text.
    static constexpr std::string_view kPlain[] = {"txt", "md",   "markdown", "csv", "json",
                                                  "xml", "html", "htm",      "rst"};
    for (auto p : kPlain) {
        if (ext == p) return read_plain(path);
    }
    return fail("Unsupported file type: ." + ext + std::string(kUnsupported));
}

// Text without the prefix comes back unchanged. "File attached: /tmp/a.txt", a line end and
// "Summarise" give the path "/tmp/a.txt" and the message "Summarise", which then stands ahead of
// the file's content.
std::string expand_attachment(std::string_view text) {
    if (!text.starts_with(kAttachedPrefix)) return std::string(text);
    const std::string_view rest = text.substr(kAttachedPrefix.size());
    const std::size_t nl = rest.find('\n');
    const std::string path = trim_unicode(rest.substr(0, nl));
    const std::string message =
        nl == std::string_view::npos ? std::string() : trim_unicode(rest.substr(nl + 1));
    auto extracted = extract_document_text(path);
    // A failed extraction becomes the content itself, so the reader of the message sees the
    // reason.
    std::string content = extracted ? std::move(*extracted)
                                    : fmt::format("[파일 읽기 실패: {}]", extracted.error().text());
    // Counted in code points, so the cut does not split a character's bytes. The notice comes on
    // top of the limit.
    if (count_code_points(content) > kMaxAttachmentChars) {
        content = first_code_points(content, kMaxAttachmentChars) +
                  fmt::format("\n\n[파일 내용이 잘렸습니다 — {}자 초과]", kMaxAttachmentChars);
    }
    if (!message.empty()) return message + "\n\n파일 내용:\n\n---\n" + content + "\n---";
    // Without a message of the user's own, a fixed request to analyse the file stands in its
    // place.
    return "다음 파일을 분석해줘:\n\n---\n" + content + "\n---";
}

}  // namespace vellumora::search
