// Document text extraction on files made here: plain text, PDF content streams (the scanner, and
// Poppler for a file the scanner reads nothing from), DOCX, XLSX, ODS, the size and expansion
// bounds, and the request the agent sends for an attachment.

#include "search/doc_extract.hpp"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "search/spreadsheet.hpp"
#include "support/temp_home.hpp"

namespace vellumora::search {
namespace {

namespace fs = std::filesystem;

// Gives a complete zlib stream, the form a PDF's FlateDecode filter expects, so the tests can
// state stream contents as plain text and compress them on the spot.
std::string deflate(const std::string& data) {
    // compressBound is the worst case for this input length, so compress2 has room even when the
    // data does not shrink. compress2 then overwrites size with the length really written, and the
    // resize below cuts the unused tail. Without that cut the stream would carry trailing zero
    // bytes and a wrong /Length.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A file of stream objects only: enough for the scanner, nothing Poppler can open.
std::string scanner_pdf(const std::vector<std::pair<std::string, std::string>>& streams) {
    // Streams are written in the order given and objects are numbered from 1. The order matters to
    // callers, because the scanner looks at the bytes ahead of a stream to decide whether it is
    // compressed.
    std::string out = "%PDF-1.4\n";
    int n = 1;
    for (const auto& [dict, data] : streams) {
        // The caller's dictionary entries go in front of /Length, and an empty string leaves a
        // dictionary with /Length alone. The length counts the data without the line breaks that
        // set it off from the stream keywords.
        out += fmt::format("{} 0 obj\n<< {} /Length {} >>\nstream\n", n++, dict, data.size());
        out += data;
        out += "\nendstream\nendobj\n";
    }
    return out + "%%EOF\n";
}

// A whole one-page PDF whose text is shown from a hexadecimal string, which the scanner does not
// read.
std::string hex_text_pdf() {
    // The text operand stands in angle brackets, not parentheses. That is what makes the scanner
    // come back empty and hands the file on to Poppler.
    const std::string content = "BT\n/F1 24 Tf\n72 700 Td\n<48656C6C6F20506F70706C6572> Tj\nET";
    // The position in this list fixes the object number: index 0 becomes object 1. The references
    // inside rely on it, with the catalog naming 2, the page tree 3, the page its content as 4 and
    // its font as 5. Inserting or moving an entry means renumbering those references.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table must give the
        // byte at which "N 0 obj" begins.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    // Also taken before anything is appended: startxref has to point at the word xref itself.
    const std::size_t xref = out.size();
    // The count is one higher than the number of objects, since entry 0 is the head of the free
    // list. Each entry is exactly 20 bytes long, and the space before its line break is part of
    // that: 10 digits, a space, 5 digits, a space, the letter, a space and the newline.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (auto o : offsets) out += fmt::format("{:010} 00000 n \n", o);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    return out;
}

// Writes the input files into a temporary folder and runs the extractor on them. text_of and
// error_of each expect one outcome and record a test failure on the other, so a test can compare
// plain strings without unwrapping results.
class DocExtract : public ::testing::Test {
  protected:
    // The stream is a temporary, so it is flushed and closed at the end of its statement. The file
    // is therefore complete on disk before the path is returned.
    fs::path file(const std::string& name, const std::string& bytes) {
        const auto p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Builds a real archive from pairs of entry name and content. Tests use it for the zipped
    // document formats, including archives that lack a required part.
    fs::path zip_file(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& parts) {
        const auto p = dir.path() / name;
        int err = 0;
        // Create and truncate together start from an empty archive even if the name is already
        // taken in the folder.
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        EXPECT_TRUE(z);
        for (const auto& [entry, data] : parts) {
            // libzip does not copy a buffer source; it reads the bytes when the archive is closed.
            // They must stay at one address until then. A list keeps its elements in place as more
            // are added, whereas a growing vector would move its strings and leave earlier sources
            // pointing at old memory.
            keep.push_back(data);
            // The last argument, 0, tells libzip not to free the buffer, which belongs to keep.
            zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
            EXPECT_GE(zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
        }
        // Entry data is read and the archive written here, so a bad source shows up at this call
        // and not when the entry was added.
        EXPECT_EQ(zip_close(z), 0);
        return p;
    }
    // The message after EXPECT_TRUE is evaluated only when the check fails, so error() is not
    // touched on a successful result. On failure an empty string is returned and the test goes on
    // to its comparison.
    std::string text_of(const fs::path& p) {
        auto r = extract_document_text(p);
        EXPECT_TRUE(r) << p << ": " << r.error().text();
        return r ? *r : std::string();
    }
    // The reverse of text_of: an unexpected success is reported with the text it gave, and the
    // empty string returned then fails the caller's comparison with a message as well.
    std::string error_of(const fs::path& p) {
        auto r = extract_document_text(p);
        EXPECT_FALSE(r) << p << " gave " << (r ? *r : "");
        return r ? std::string() : r.error().text();
    }
    vellumora::testing::TempDir dir;
    // Owns the bytes behind the zip sources. It lives as long as the fixture, well past the
    // closing of each archive.
    std::list<std::string> keep;
};

TEST_F(DocExtract, PdfScannerReadsTextOperatorsOfEveryStream) {
    const auto pdf = file(
        "a.pdf",
        scanner_pdf({
            {"", "BT\n(first \\(one\\)) Tj\n(second) Tj\nET\n(outside) Tj"},
            {"", "q 1 0 0 1 0 0 cm Q"},
            {"", "BT\n(next line) '\n(unclosed Tj\n(la\\nst) \"\nET"},
            // Last: a stream within 512 bytes after a FlateDecode dictionary counts as compressed.
            {"/Filter /FlateDecode", deflate("BT\n[(Hel) -120 (lo)] TJ\n(\\101\\102C) Tj\nET")},
        }));
    // Strings shown inside one BT/ET block are joined by a space, and text outside a block is
    // dropped. The second stream shows no text and leaves no blank line. In the third, the
    // unclosed string is skipped without losing the string on the following line, and its escaped
    // n becomes a real line break between "la" and "st". In the last, the pieces of a TJ array
    // join directly, so "Hel" and "lo" give "Hello" whatever the spacing number between them.
    EXPECT_EQ(text_of(pdf), "first (one) second\nnext line\nla\nst\nHello ABC");

    // Inputs for the string decoder on its own. nullopt means that no complete string was found,
    // which is different from an empty one.
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"(a (b) c) Tj", "a (b) c"},
        {"(tab\\there) Tj", "tab\there"},
        {"(\\q\\\\) Tj", "q\\"},
        {"(\\7) Tj", "\x07"},
        {"(\\351t\\351) Tj", "\xC3\xA9t\xC3\xA9"},  // octal 351 is é
        {"(open Tj", std::nullopt},
        {"no string", std::nullopt},
    };
    // Balanced inner parentheses are kept. A backslash before a letter with no special meaning is
    // dropped, so \q gives q, while a doubled one gives a single backslash. Octal escapes may have
    // fewer than three digits, and a byte above 127 comes out as UTF-8: octal 351 becomes two
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(decode_pdf_string(c.text), c.decoded) << c.text;
}

TEST_F(DocExtract, PdfWithoutScannableTextFallsBackToPopplerOrSaysSo) {
    // Trimmed because the white space Poppler puts around page text is not what is being tested.
    EXPECT_EQ(trim_ascii(text_of(file("hex.pdf", hex_text_pdf()))), "Hello Poppler");
    // One message serves an image, a filter the scanner does not handle and a damaged stream.
    // These files have no catalog or cross-reference table either, so the fallback to Poppler
    // finds nothing in them.
    const std::string none = "No readable text found in PDF (may be scanned or encrypted)";
    EXPECT_EQ(error_of(file("img.pdf", scanner_pdf({{"/Subtype /Image", "\x89PNG...."}}))), none);
    EXPECT_EQ(
        error_of(file("lzw.pdf", scanner_pdf({{"/Filter /LZWDecode", "\x80\x0b\x60\x50\x22"}}))),
        none);
    EXPECT_EQ(error_of(file("bad.pdf", scanner_pdf({{"/Filter /FlateDecode", "not zlib at all"}}))),
              none);
    // A small file whose stream would inflate past the bound is refused, not expanded.
    const auto bomb =
        file("bomb.pdf", scanner_pdf({{"/Filter /FlateDecode",
                                       deflate(std::string(kMaxExpandedBytes + 1024, ' '))}}));
    // Shows that the test is about expansion: the file on disk is under 200,000 bytes, and a run
    // of equal bytes just 1024 over the bound is all it holds.
    EXPECT_LT(fs::file_size(bomb), 200'000u);
    EXPECT_TRUE(
        error_of(bomb).starts_with("Failed to read PDF: the compressed streams expand beyond"));
}

TEST_F(DocExtract, DocxRunsAndParagraphs) {
    // Two runs in one paragraph, then four empty paragraphs in both spellings (self-closed and
    // open/close), then a paragraph that starts with a tab.
    const std::string xml =
        "<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t "
        "xml:space=\"preserve\">w\xC3\xB6rld \xED\x95\x9C\xEA\xB5\xAD</w:t></w:r></w:p><w:p/>"
        "<w:p></w:p><w:p></w:p><w:p></w:p><w:p><w:r><w:tab/><w:t>a &amp; b</w:t></w:r></w:p>"
        "</w:body></w:document>";
    // A run is followed by a space, which explains the one left before the line break. The four
    // empty paragraphs shrink to a single blank line, and neither the tab nor the space after the
    // final run is in the result.
    EXPECT_EQ(text_of(zip_file("a.docx", {{"word/document.xml", xml}})),
              "Hello w\xC3\xB6rld \xED\x95\x9C\xEA\xB5\xAD \n\na &amp; b");
    // Only the start is compared, because what follows the colon is not fixed by this test.
    EXPECT_TRUE(error_of(file("b.docx", "plain text")).starts_with("Not a valid DOCX (zip): "));
    // A sound archive without the main part gets its own message, distinct from a file that is no
    // archive.
    EXPECT_EQ(error_of(zip_file("c.docx", {{"word/other.xml", "x"}})),
              "word/document.xml not found in DOCX");
    // Neither of these two bytes can occur in UTF-8, so the part fails before its XML is looked
    // at.
    EXPECT_EQ(error_of(zip_file("d.docx", {{"word/document.xml", "\xFF\xFE"}})),
              "Read XML error: stream did not contain valid UTF-8");
    // One byte past the bound is enough. The limit applies to the unpacked part, as a run of one
    // letter takes very little room in the archive.
    EXPECT_TRUE(error_of(zip_file("e.docx",
                                  {{"word/document.xml", std::string(kMaxExpandedBytes + 1, 'a')}}))
                    .starts_with("Read XML error: word/document.xml expands beyond"));
}

TEST_F(DocExtract, XlsxCellsRenderAsTheyShow) {
    // Three sheets for three outcomes: "Data" has cells, "Empty" has none, and "Lost" points to
    // rId9, which the relationships below do not define.
    const std::string workbook =
        R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="Empty" sheetId="2" r:id="rId2"/><sheet name="Lost" sheetId="3" r:id="rId9"/></sheets></workbook>)";
    // The first target is relative to the xl folder and the second starts at the root of the
    // package. Both spellings have to lead to the same kind of entry.
    const std::string rels =
        R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>)";
    // Cells refer to these by position. Entry 1 is split into two runs that must be joined to
    // "Rich", and the phonetic run's "x" must stay out.
    const std::string strings =
        R"(<sst><si><t>Name</t></si><si><r><t>Ri</t></r><r><t>ch</t></r><rPh><t>x</t></rPh></si></sst>)";
    // One cell for each way of storing a value: shared string, number, inline string, boolean,
    // error and formula string. Row 3 has a cell without a value, and rows 4 and 5 leave gaps
    // between columns.
    const std::string sheet1 =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>3.0</v></c>)"
        R"(<c r="C1"><v>2.5</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c>)"
        R"(<c r="B2" t="b"><v>1</v></c><c r="C2" t="e"><v>#DIV/0!</v></c></row>)"
        R"(<row r="3"><c r="A3"/></row><row r="4"><c r="B4"><v>1e20</v></c></row>)"
        R"(<row r="5"><c r="A5" t="s"><v>1</v></c><c r="C5" t="str"><v>f</v></c></row></sheetData></worksheet>)";
    const std::string sheet2 = R"(<worksheet><sheetData/></worksheet>)";
    const auto book = zip_file("a.xlsx", {{"xl/workbook.xml", workbook},
                                          {"xl/_rels/workbook.xml.rels", rels},
                                          {"xl/sharedStrings.xml", strings},
                                          {"xl/worksheets/sheet1.xml", sheet1},
                                          {"xl/worksheets/sheet2.xml", sheet2}});
    // Rows are padded to the sheet's width of three columns, so row 4 with B4 alone gets a tab on
    // both sides of its number. Row 3 disappears. "Empty" gets no heading, while "Lost" keeps one
    // with the reason, so a sheet that could not be read is not mistaken for a blank one.
    EXPECT_EQ(
        text_of(book),
        "# Data\nName\t3\t2.5\nx\ttrue\t[err: #DIV/0!]\n\t100000000000000000000\t\nRich\t\tf\n\n"
        "# Lost\n[failed to read sheet: the sheet's part is missing]\n\n");

    const auto empty = zip_file("b.xlsx", {{"xl/workbook.xml", workbook},
                                           {"xl/_rels/workbook.xml.rels", rels},
                                           {"xl/worksheets/sheet1.xml", sheet2}});
    // Only the lost sheet says something; drop it and nothing is left.
    const std::string one =
        R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const auto blank = zip_file("c.xlsx", {{"xl/workbook.xml", one},
                                           {"xl/_rels/workbook.xml.rels", rels},
                                           {"xl/worksheets/sheet1.xml", sheet2}});
    // A workbook that opens well but yields no text is an error, so a caller does not receive an
    // empty document.
    EXPECT_EQ(error_of(blank), "Spreadsheet contained no readable cells");
    const auto none = zip_file("d.xlsx", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}});
    EXPECT_EQ(error_of(none), "Spreadsheet has no sheets");
    EXPECT_TRUE(error_of(file("e.xlsx", "nope")).starts_with("Failed to open spreadsheet: "));
    // Refused by its own message, compared in full, whatever the file holds.
    EXPECT_EQ(error_of(file("f.xlsb", "x")),
              "Failed to open spreadsheet: .xlsb workbooks cannot be read");
    EXPECT_TRUE(
        error_of(file("g.xls", "not a workbook")).starts_with("Failed to open spreadsheet: "));
    (void)empty;
}

TEST_F(DocExtract, OdsRepeatsAreBoundedAndValuesTyped) {
    // The repeat counts are the point here. 1048570 rows of 1024 empty cells would be
    // 1,073,735,680 cells if expanded, and 16000 empty cells trail the first row. The first
    // number's stored value, 3, also differs from its displayed text, 3.00.
    const std::string content =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
        R"(<table:table table:name="S"><table:table-row>)"
        R"(<table:table-cell office:value-type="float" office:value="3"><text:p>3.00</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string" table:number-columns-repeated="2"><text:p>a<text:s text:c="2"/>b</text:p></table:table-cell>)"
        R"(<table:table-cell table:number-columns-repeated="16000"/></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
        R"(<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="true"/>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-03-07"/></table:table-row>)"
        R"(</table:table><table:table table:name="Blank"/></office:spreadsheet></office:body></office:document-content>)";
    // The stored value wins over the displayed text, so 3.00 reads as 3. The repeated string
    // appears twice, with its two-space element expanded. The empty repeats add neither columns
    // nor rows, which leaves a width of three and one padding tab after the date. The table
    // "Blank" is left out.
    EXPECT_EQ(text_of(zip_file("a.ods", {{"content.xml", content}})),
              "# S\n3\ta  b\ta  b\ntrue\t2024-03-07\t\n\n");
}

// Matching names such as r:id or table:table literally would find nothing in these files. The
// reader cannot insist on the official namespace addresses either, since the workbook in
// XlsxCellsRenderAsTheyShow binds r to a made-up one. A change to name matching has to satisfy
// both tests.
TEST_F(DocExtract, WorkbooksAreReadWhateverPrefixesTheirWriterChose) {
    const auto xlsx = zip_file(
        "p.xlsx",
        {{"xl/workbook.xml",
          R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
          R"(xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<x:sheets><x:sheet name="P" sheetId="1" rel:id="rId1"/></x:sheets></x:workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml",
          R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>hi</x:t></x:is></x:c>)"
          R"(<x:c r="B1"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>)"}});
    EXPECT_EQ(text_of(xlsx), "# P\nhi\t2\n\n");
    // Here x stands for the text namespace, while in the workbook above it stood for the
    // spreadsheet one, so a prefix means nothing outside its own file.
    const std::string content =
        R"(<o:document-content xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:t="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:x="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><o:body><o:spreadsheet>)"
        R"(<t:table t:name="Q"><t:table-row><t:table-cell o:value-type="float" o:value="2.50">)"
        R"(<x:p>2.5</x:p></t:table-cell><t:table-cell o:value-type="string"><x:p>yo</x:p></t:table-cell>)"
        R"(</t:table-row></t:table></o:spreadsheet></o:body></o:document-content>)";
    EXPECT_EQ(text_of(zip_file("q.ods", {{"content.xml", content}})), "# Q\n2.5\tyo\n\n");
}

// Numbers are written without an exponent and with just enough digits to give the same double
// back. 0.1 + 0.2 therefore shows its 17 digits, negative zero loses its sign, and 1e20 must work
// although it exceeds a 64-bit integer.
TEST_F(DocExtract, CellNumbers) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{3.0, "3"},
                 {2.5, "2.5"},
                 {-0.0, "0"},
                 {1e20, "100000000000000000000"},
                 {1e-7, "0.0000001"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {-12345678.25, "-12345678.25"},
                 {1e16, "10000000000000000"}};
    for (const auto& c : cases) EXPECT_EQ(cell_number_text(c.v), c.text) << c.v;
}

TEST_F(DocExtract, AttachmentsBecomeRequests) {
    // The Korean line asks for the file to be analysed. It is the request used when the user
    // attached a file without writing anything.
    const std::string head = "다음 파일을 분석해줘:\n\n---\n";
    const auto yaml = file("config.yaml", "a: 1");
    // A file that cannot be read still becomes a request: the reason takes the place of the
    // content, so no error reaches the caller.
    EXPECT_EQ(expand_attachment("File attached: " + yaml.string()),
              head +
                  "[파일 읽기 실패: Unsupported file type: .yaml. Supported: pdf, docx, xlsx, xls, "
                  "txt, md]\n---");
    const auto notes = file("notes.TXT", "line one\n");
    // The extension is matched without regard to case, and blanks around the path are removed. The
    // lines after the path, trimmed, replace the default request. The file's own line break is
    // kept, hence the empty line before the closing dashes.
    EXPECT_EQ(
        expand_attachment("File attached:  " + notes.string() + "  \n   please summarise  \n"),
        "please summarise\n\n파일 내용:\n\n---\nline one\n\n---");
    // The marker is case sensitive. A message that does not begin with it comes back unchanged, as
    // does an empty one.
    EXPECT_EQ(expand_attachment("file attached: " + notes.string()),
              "file attached: " + notes.string());
    EXPECT_EQ(expand_attachment(""), "");

    EXPECT_EQ(error_of(dir.path() / "missing.txt"), "Cannot stat file: No such file or directory");
    // With no extension there is nothing between the dot of the file type and the full stop of the
    // sentence, which gives the two dots.
    EXPECT_EQ(error_of(file("README", "x")),
              "Unsupported file type: .. Supported: pdf, docx, xlsx, xls, txt, md");
    // The first byte announces a two-byte character, but an opening parenthesis follows it.
    EXPECT_EQ(error_of(file("bad.md", "\xC3(")), "Read error: stream did not contain valid UTF-8");

    // A file of exactly the maximum size is accepted; its text is then cut to 20000 characters
    // with a notice saying so.
    const auto exact = file("exact.txt", std::string(kMaxAttachmentBytes, 'a'));
    const std::string cut = expand_attachment("File attached: " + exact.string());
    EXPECT_EQ(cut,
              head + std::string(20000, 'a') + "\n\n[파일 내용이 잘렸습니다 — 20000자 초과]\n---");
    const auto over = file("over.txt", std::string(kMaxAttachmentBytes + 1, 'a'));
    // One byte more is refused. Sizes are shown in whole megabytes, so both figures read 10.
    EXPECT_EQ(error_of(over), "File too large (10 MB, max 10 MB)");

    // What is not a regular file is refused before it is read: a device would feed the reader
    // without end, a pipe would hold it in its open for good.
    const auto fifo = dir.path() / "pipe.txt";
    // With no writer at the other end, a plain open for reading would block on this pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // These names carry supported extensions, so the refusal has to come from the kind of file and
    // not from its name.
    fs::create_symlink("/dev/zero", dir.path() / "zero.txt");
    fs::create_symlink("/dev/urandom", dir.path() / "random.pdf");
    fs::create_directory(dir.path() / "folder.docx");
    for (const char* name : {"pipe.txt", "zero.txt", "random.pdf", "folder.docx"}) {
        // Run on another thread so that a reader that hangs is noticed after 20 seconds instead of
        // stopping the whole test program without a message.
        auto answer = std::async(std::launch::async, [&] { return error_of(dir.path() / name); });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " is still being read";
            // Opening the write end lets a reader stuck in its own open continue, and closing it
            // at once gives that reader end of file. Without this, get() below would wait for
            // good. O_NONBLOCK makes the call fail, not block, when no reader is there.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(answer.get(), "Not a regular file") << name;
    }

    // 20000 characters of three bytes each, 60000 bytes in all. The text comes back whole, which
    // shows that the cut counts characters and not bytes.
    std::string syllables;
    for (int i = 0; i < 20000; ++i) syllables += "한";
    const auto korean = file("k.md", syllables);
    EXPECT_EQ(expand_attachment("File attached: " + korean.string()), head + syllables + "\n---");
    // One character past the limit: the last is dropped and the notice added.
    const auto longer = file("l.md", std::string(20001, 'b'));
    EXPECT_EQ(expand_attachment("File attached: " + longer.string()),
              head + std::string(20000, 'b') + "\n\n[파일 내용이 잘렸습니다 — 20000자 초과]\n---");
}

}  // namespace
}  // namespace vellumora::search
