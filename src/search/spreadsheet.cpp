/*
 * Turns a workbook on disk into plain text: a "# name" heading per sheet, then one line per row
 * with the cells parted by tabs. The entry point picks a reader by extension: FreeXL works on the
 * path of an .xls file, while the other formats are opened as a ZIP and their XML parts are
 * streamed through libxml2. The readers all fill the same sparse, zero-based (row, column) map, so
 * a single renderer serves them. Trouble with the container fails the whole extraction, whereas a
 * sheet that can't be read is usually carried as an error inside its entry and rendered as a note
 * among the others.
 */
#include "search/spreadsheet.hpp"

#include <freexl.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/zip_reader.hpp"
#include "search/doc_extract.hpp"

namespace vellumora::search {
namespace {

// More cells than this in one sheet end its reading: a workbook is read for its text, and a
// hostile one must not fill the memory with repeated cells.
constexpr std::size_t kMaxCells = 2'000'000;

constexpr const char* kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Strict Open XML workbooks bind the sheet's relationship id to this URI rather than the one
// above, so the lookup in xlsx_workbook tries both.
constexpr const char* kStrictRelationshipsNs =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char* kOdsTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kOdsOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kOdsTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;  // (row, col)

// Holds either the sheet's cells or the reason they could not be read, so one bad sheet doesn't
// cost the text of the others.
struct Sheet {
    std::string name;
    Result<Cells> cells;
};

// ---- Rendering

void render_sheet(std::string& out, const std::string& name, const Result<Cells>& cells) {
    if (!cells) {
        out += fmt::format("# {}\n[failed to read sheet: {}]\n\n", name, cells.error().text());
        return;
    }
    // The bounds come from cells with text only, so empty ones at the edges add no tabs. They span
    // the whole sheet rather than one row, which keeps columns aligned: "x" in B1 and "y" in D2
    // give bounds 1 to 3 and the lines "x", tab, tab and tab, tab, "y".
    std::optional<std::uint32_t> cmin, cmax;
    for (const auto& [pos, text] : *cells) {
        if (text.empty()) continue;
        cmin = std::min(cmin.value_or(pos.second), pos.second);
        cmax = std::max(cmax.value_or(pos.second), pos.second);
    }
    if (!cmin) return;  // an empty range
    out += fmt::format("# {}\n", name);
    // The map is ordered by row and then column, so a single pass meets each row's cells together
    // and from left to right. The inner loop leaves the iterator at the next row.
    auto it = cells->begin();
    while (it != cells->end()) {
        const std::uint32_t row = it->first.first;
        std::vector<std::pair<std::uint32_t, const std::string*>> in_row;
        bool any = false;
        for (; it != cells->end() && it->first.first == row; ++it) {
            in_row.emplace_back(it->first.second, &it->second);
            if (!it->second.empty()) any = true;
        }
        // Rows without text leave no line, so a line's position in the output is not its row
        // number in the sheet.
        if (!any) continue;
        std::string line;
        std::size_t k = 0;
        for (std::uint32_t c = *cmin; c <= *cmax; ++c) {
            if (c > *cmin) line += '\t';
            while (k < in_row.size() && in_row[k].first < c) ++k;
            if (k < in_row.size() && in_row[k].first == c) line += *in_row[k].second;
        }
        out += line;
        out += '\n';
        // The limit is tested after a line is added, so the text can pass it by that line. What
        // was rendered so far is kept, and render_workbook makes the same test to stop before the
        // next sheet.
        if (out.size() > kMaxExpandedBytes) return;
    }
    out += '\n';
}

Result<std::string> render_workbook(const std::vector<Sheet>& sheets) {
    if (sheets.empty()) return fail("Spreadsheet has no sheets");
    std::string out;
    for (const auto& s : sheets) {
        render_sheet(out, s.name, s.cells);
        if (out.size() > kMaxExpandedBytes) break;
    }
    // A sheet with text has a heading and a failed one has its note, so this is reached only when
    // every sheet rendered to nothing.
    if (trim_unicode(out).empty()) return fail("Spreadsheet contained no readable cells");
    return out;
}

// ---- XML through libxml2's reader

class XmlReader {
  public:
    // The options forbid network access and keep libxml2 from printing its own messages; a parse
    // error shows up as the result of next() instead. The callers keep the string alive for as
    // long as the reader.
    explicit XmlReader(const std::string& xml)
        : reader(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~XmlReader() {
        if (reader) xmlFreeTextReader(reader);
    }
    // The destructor frees the reader, so a copy would free it a second time.
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Advances; false at the end; an error for malformed XML.
    Result<bool> next() {
        // A reader libxml2 could not create is reported here, at the first step, since the
        // constructor has no result to return. The accessors below describe the node the last
        // successful step reached.
        if (!reader) return fail("the XML cannot be read");
        const int rc = xmlTextReaderRead(reader);
        if (rc < 0) return fail("malformed XML");
        return rc == 1;
    }
    [[nodiscard]] int type() const { return xmlTextReaderNodeType(reader); }
    [[nodiscard]] bool element() const { return type() == XML_READER_TYPE_ELEMENT; }
    [[nodiscard]] bool end_element() const { return type() == XML_READER_TYPE_END_ELEMENT; }
    // An element written as <v/> gets no end event from libxml2. Code that reads on to an
    // element's end must test this first, or it would run on into whatever follows.
    [[nodiscard]] bool empty() const { return xmlTextReaderIsEmptyElement(reader) == 1; }
    [[nodiscard]] int depth() const { return xmlTextReaderDepth(reader); }
    // The node's local name: writers choose their own prefixes ("x:row" is a row), and a
    // prefix that was never declared is dropped as well.
    [[nodiscard]] std::string name() const {
        const xmlChar* n = xmlTextReaderConstLocalName(reader);
        std::string out = n ? reinterpret_cast<const char*>(n) : "";
        if (const auto colon = out.rfind(':'); colon != std::string::npos) out.erase(0, colon + 1);
        return out;
    }
    // An attribute in a namespace by its URI, else (a file that never declared it) by the usual
    // prefixed name.
    [[nodiscard]] std::optional<std::string> attr_ns(const char* local,
                                                     std::initializer_list<const char*> uris,
                                                     const char* usual) const {
        for (const char* uri : uris) {
            xmlChar* v =
                xmlTextReaderGetAttributeNs(reader, reinterpret_cast<const xmlChar*>(local),
                                            reinterpret_cast<const xmlChar*>(uri));
            // These two attribute calls hand over a string the caller must release with xmlFree,
            // so it is copied and freed at once.
            if (v) {
                std::string out = reinterpret_cast<const char*>(v);
                xmlFree(v);
                return out;
            }
        }
        return attr(usual);
    }
    [[nodiscard]] std::optional<std::string> attr(const char* name) const {
        xmlChar* v = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
        if (!v) return std::nullopt;
        std::string out = reinterpret_cast<const char*>(v);
        xmlFree(v);
        return out;
    }
    [[nodiscard]] std::string value() const {
        // This string belongs to the reader and may change at the next step, hence the copy.
        const xmlChar* v = xmlTextReaderConstValue(reader);
        return v ? reinterpret_cast<const char*>(v) : "";
    }
    [[nodiscard]] bool text_node() const {
        const int t = type();
        // Whitespace nodes count as text, so a run made only of spaces keeps them.
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
               t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || t == XML_READER_TYPE_WHITESPACE;
    }

  private:
    xmlTextReaderPtr reader;
};

// Accepts nothing but digits, and the whole string must be used: "12" gives 12, while "", "-1",
// "12a" and a number too large for 64 bits give none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Brings a stored number to one spelling, so "1.50" becomes "1.5" and "1E3" becomes "1000".
// Anything that is not entirely a number, or is out of a double's range, comes back unchanged.
std::string number_or_text(const std::string& v) {
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || p != v.data() + v.size()) return v;
    return cell_number_text(d);
}

// ---- XLSX

// A cell reference such as "B3": zero-based (row, column).
std::optional<std::pair<std::uint32_t, std::uint32_t>> cell_ref(std::string_view r) {
    // The letters are digits in base 26 that run from 1 to 26, without a zero. "AA10" gives 1 * 26
    // + 1 = 27 and so column 26, with row 9.
    std::uint64_t col = 0;
    std::size_t i = 0;
    while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
        const char c = static_cast<char>(r[i] & ~0x20);
        col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
        // Tested after each letter, so a long run of letters is refused well before the product
        // could overflow.
        if (col > 1'000'000) return std::nullopt;
        ++i;
    }
    // Both parts are required: "12" has no column and "AB" has no row.
    if (i == 0 || i == r.size()) return std::nullopt;
    auto row = parse_u64(r.substr(i));
    if (!row || *row == 0 || *row > 100'000'000) return std::nullopt;
    return std::make_pair(static_cast<std::uint32_t>(*row - 1),
                          static_cast<std::uint32_t>(col - 1));
}

// The text of the element the reader is on (its t descendants, phonetic runs left out).
Result<std::string> rich_text(XmlReader& x) {
    std::string out;
    if (x.empty()) return out;
    // An end tag has the same depth as its start tag, so the loop stops at the end of this very
    // element, even with nested ones inside. The reader is left on that end tag, and the caller's
    // next step goes on behind it.
    const int base = x.depth();
    bool in_t = false;
    int skip_depth = -1;
    while (TRY(x.next())) {
        if (x.end_element() && x.depth() == base) break;
        const std::string n = x.name();
        if (x.element()) {
            // A phonetic run holds a t element of its own. Remembering the depth of the run mutes
            // everything up to its end, so a string with the text "ab" and a reading "x" gives
            // "ab".
            if (n == "rPh" && !x.empty()) skip_depth = x.depth();
            if (n == "t" && !x.empty()) in_t = true;
        } else if (x.end_element()) {
            if (n == "t") in_t = false;
            if (n == "rPh" && x.depth() == skip_depth) skip_depth = -1;
        } else if (in_t && skip_depth < 0 && x.text_node()) {
            out += x.value();
        }
    }
    return out;
}

Result<std::vector<std::string>> shared_strings(const ZipReader& zip) {
    std::vector<std::string> out;
    auto xml = TRY(zip.read("xl/sharedStrings.xml", kMaxExpandedBytes));
    // The part is optional: a workbook without shared strings gives an empty list, not an error.
    if (!xml) return out;
    XmlReader x(*xml);
    while (TRY(x.next())) {
        // Cells refer to these strings by position, so an empty entry must be added too, or every
        // later index would point one off.
        if (x.element() && x.name() == "si") out.push_back(TRY(rich_text(x)));
    }
    return out;
}

Result<Cells> xlsx_sheet(const std::string& xml, const std::vector<std::string>& strings) {
    Cells cells;
    XmlReader x(xml);
    std::uint32_t row = 0, col = 0;
    bool in_row = false;
    while (TRY(x.next())) {
        if (!x.element()) continue;
        const std::string n = x.name();
        if (n == "row") {
            // The row number is optional. Without it a row follows the previous one, and the first
            // stays at 0: rows marked none, r="5", none land on 0, 4 and 5.
            if (auto r = x.attr("r")) {
                auto v = parse_u64(*r);
                if (!v || *v == 0 || *v > 100'000'000) return fail("bad row number");
                row = static_cast<std::uint32_t>(*v - 1);
            } else if (in_row) {
                ++row;
            }
            in_row = true;
            col = 0;
            continue;
        }
        if (n != "c") continue;
        // A reference overrides the counted position, and counting goes on from it: a cell "B3"
        // followed by one without a reference gives (2, 1) and (2, 2).
        if (auto r = x.attr("r")) {
            auto ref = cell_ref(*r);
            if (!ref) return fail("bad cell reference");
            row = ref->first;
            col = ref->second;
        }
        // A cell without a type is a number.
        const std::string type = x.attr("t").value_or("n");
        std::optional<std::string> v;
        std::optional<std::string> inline_text;
        if (!x.empty()) {
            const int base = x.depth();
            while (TRY(x.next())) {
                if (x.end_element() && x.depth() == base) break;
                if (x.element() && x.name() == "v" && !x.empty()) {
                    std::string text;
                    while (TRY(x.next())) {
                        if (x.end_element()) break;
                        if (x.text_node()) text += x.value();
                    }
                    v = text;
                } else if (x.element() && x.name() == "is") {
                    inline_text = TRY(rich_text(x));
                }
            }
        }
        std::string text;
        if (type == "s" && v) {
            auto index = parse_u64(*v);
            // For this type the value is an index into the shared strings. One that can't be
            // parsed or lies past the end leaves the text empty rather than failing the sheet.
            if (index && *index < strings.size()) text = strings[*index];
        } else if (type == "inlineStr") {
            text = inline_text.value_or("");
        } else if (type == "str" || type == "d") {
            text = v.value_or("");
        } else if (type == "b" && v) {
            text = *v == "1" || *v == "true" ? "true" : "false";
        } else if (type == "e" && v) {
            text = "[err: " + *v + "]";
        } else if (v) {
            text = number_or_text(*v);
        }
        // A cell with formatting but no value is not stored, yet it still takes up its column
        // through the increment below. If two cells claim one position, the later text replaces
        // the earlier.
        if (v || inline_text) {
            cells[{row, col}] = std::move(text);
            if (cells.size() > kMaxCells) return fail("the sheet has too many cells");
        }
        ++col;
    }
    return cells;
}

// Gives the name of the part inside the archive, which has no leading slash:
// "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml".
std::string xlsx_target(const std::string& target) {
    if (target.starts_with("/")) return target.substr(1);
    if (target.starts_with("xl/")) return target;
    return "xl/" + target;
}

Result<std::vector<Sheet>> xlsx_workbook(const ZipReader& zip) {
    auto book = TRY(zip.read("xl/workbook.xml", kMaxExpandedBytes));
    if (!book) return fail("xl/workbook.xml not found");
    std::map<std::string, std::string> targets;
    // Without this part the map stays empty, and each listed sheet then renders as a missing part.
    if (auto rels = TRY(zip.read("xl/_rels/workbook.xml.rels", kMaxExpandedBytes))) {
        XmlReader x(*rels);
        while (TRY(x.next())) {
            if (x.element() && x.name() == "Relationship") {
                if (auto id = x.attr("Id"), t = x.attr("Target"); id && t) targets[*id] = *t;
            }
        }
    }
    // Keeps the order in which the workbook lists its sheets, which is also the order of the
    // output. A sheet whose relationship is unknown stays listed with an empty part name.
    std::vector<std::pair<std::string, std::string>> listed;  // name, part
    {
        XmlReader x(*book);
        while (TRY(x.next())) {
            if (!x.element() || x.name() != "sheet") continue;
            const std::string name = x.attr("name").value_or("");
            const std::string rid =
                x.attr_ns("id", {kRelationshipsNs, kStrictRelationshipsNs}, "r:id").value_or("");
            auto it = targets.find(rid);
            listed.emplace_back(name,
                                it == targets.end() ? std::string() : xlsx_target(it->second));
        }
    }
    const auto strings = TRY(shared_strings(zip));
    std::vector<Sheet> sheets;
    for (auto& [name, part] : listed) {
        Result<Cells> cells = fail("the sheet's part is missing");
        if (!part.empty()) {
            // The result is examined rather than passed up with TRY, so an unreadable part is
            // recorded for this sheet and the loop goes on.
            auto xml = zip.read(part, kMaxExpandedBytes);
            if (!xml) {
                cells = std::unexpected(xml.error());
            } else if (*xml) {
                cells = xlsx_sheet(**xml, strings);
            }
        }
        sheets.push_back({name, std::move(cells)});
    }
    return sheets;
}

// ---- ODS

Result<std::string> ods_paragraphs(XmlReader& x) {
    std::string out;
    if (x.empty()) return out;
    const int base = x.depth();
    bool first_p = true;
    while (TRY(x.next())) {
        if (x.end_element() && x.depth() == base) break;
        const std::string n = x.name();
        if (x.element() && n == "p") {
            // The break goes between paragraphs, so a cell with one paragraph gets none.
            if (!first_p) out += '\n';
            first_p = false;
        } else if (x.element() && n == "s") {
            // OpenDocument writes runs of spaces as an element with a count, 1 when absent. The
            // count comes from the file, so it is capped before it sizes the text.
            const auto count =
                parse_u64(x.attr_ns("c", {kOdsTextNs}, "text:c").value_or("1")).value_or(1);
            out.append(std::min<std::uint64_t>(count, 1024), ' ');
        } else if (x.element() && n == "tab") {
            out += '\t';
        } else if (x.element() && n == "line-break") {
            out += '\n';
        } else if (x.text_node()) {
            out += x.value();
        }
    }
    return out;
}

Result<std::vector<Sheet>> ods_workbook(const ZipReader& zip) {
    auto content = TRY(zip.read("content.xml", kMaxExpandedBytes));
    if (!content) return fail("content.xml not found");
    std::vector<Sheet> sheets;
    XmlReader x(*content);
    // Points into the last element of the vector. Adding a sheet may move the elements, so the
    // pointer is set anew after each push. It is null before the first table, and again once a
    // sheet has failed, which makes the rows up to the next table pass unread.
    Cells* cells = nullptr;
    std::uint64_t row = 0, col = 0;
    std::size_t materialised = 0;
    while (TRY(x.next())) {
        const std::string n = x.name();
        if (x.element() && n == "table") {
            sheets.push_back(
                {x.attr_ns("name", {kOdsTableNs}, "table:name").value_or(""), Cells{}});
            cells = &*sheets.back().cells;
            row = 0;
            materialised = 0;
            continue;
        }
        if (!cells || !sheets.back().cells) continue;
        if (x.end_element() && n == "table-row") {
            continue;
        }
        if (x.element() && n == "table-row") {
            const auto repeat = parse_u64(x.attr_ns("number-rows-repeated", {kOdsTableNs},
                                                    "table:number-rows-repeated")
                                              .value_or("1"))
                                    .value_or(1);
            // Read the row's cells once; repeat them when the row holds anything.
            std::vector<std::pair<std::uint64_t, std::string>> row_cells;
            // Positions are counted in 64 bits, because repeat counts from the file can carry them
            // past the 32 bits of the map's keys.
            col = 0;
            if (!x.empty()) {
                const int base = x.depth();
                while (TRY(x.next())) {
                    if (x.end_element() && x.depth() == base) break;
                    if (!x.element()) continue;
                    const std::string cn = x.name();
                    // Cells hidden under a merged one are counted as well; without them the cells
                    // to their right would move left.
                    if (cn != "table-cell" && cn != "covered-table-cell") continue;
                    const auto across =
                        parse_u64(x.attr_ns("number-columns-repeated", {kOdsTableNs},
                                            "table:number-columns-repeated")
                                      .value_or("1"))
                            .value_or(1);
                    const std::string type =
                        x.attr_ns("value-type", {kOdsOfficeNs}, "office:value-type").value_or("");
                    std::string text;
                    // Typed cells take their text from the value attribute, not from the displayed
                    // paragraphs, which may be rounded or formatted. The paragraphs are read only
                    // to move past them.
                    if (type == "float" || type == "percentage" || type == "currency") {
                        text = number_or_text(
                            x.attr_ns("value", {kOdsOfficeNs}, "office:value").value_or(""));
                        if (!x.empty()) (void)TRY(ods_paragraphs(x));
                    } else if (type == "boolean") {
                        text = x.attr_ns("boolean-value", {kOdsOfficeNs}, "office:boolean-value")
                                           .value_or("false") == "true"
                                   ? "true"
                                   : "false";
                        if (!x.empty()) (void)TRY(ods_paragraphs(x));
                    } else if (type == "date") {
                        text = x.attr_ns("date-value", {kOdsOfficeNs}, "office:date-value")
                                   .value_or("");
                        if (!x.empty()) (void)TRY(ods_paragraphs(x));
                    } else if (type == "time") {
                        text = x.attr_ns("time-value", {kOdsOfficeNs}, "office:time-value")
                                   .value_or("");
                        if (!x.empty()) (void)TRY(ods_paragraphs(x));
                    } else {
                        text = TRY(ods_paragraphs(x));
                        // A cell without a value type adds no text, though its paragraphs have
                        // been read and the reader stands at its end.
                        if (type.empty()) text.clear();
                    }
                    // Only cells with text are copied across: "x" repeated 3 times at column 2
                    // fills 2, 3 and 4, and the next cell starts at 5. A blank filler repeated
                    // thousands of times just advances the column.
                    if (!text.empty()) {
                        for (std::uint64_t k = 0; k < across; ++k) {
                            row_cells.emplace_back(col + k, text);
                            if (row_cells.size() > kMaxCells)
                                return fail("the sheet has too many cells");
                        }
                    }
                    col += across;
                }
            }
            // A blank row costs one addition however often it repeats. A row with text repeated 3
            // times at row 4 is stored at 4, 5 and 6, and the next one starts at 7.
            if (!row_cells.empty()) {
                for (std::uint64_t r = 0; r < repeat; ++r) {
                    for (const auto& [c, text] : row_cells) {
                        if (row + r > UINT32_MAX || c > UINT32_MAX) break;
                        (*cells)[{static_cast<std::uint32_t>(row + r),
                                  static_cast<std::uint32_t>(c)}] = text;
                    }
                    // Counted per repeated row, so a large repeat count is stopped soon after the
                    // cap and not after the whole run.
                    materialised += row_cells.size();
                    if (materialised > kMaxCells) {
                        // Storing the error destroys the map the pointer refers to, so the pointer
                        // is cleared with it.
                        sheets.back().cells = fail("the sheet has too many cells");
                        cells = nullptr;
                        break;
                    }
                }
            }
            row += repeat;
        }
    }
    return sheets;
}

// ---- XLS

Result<std::vector<Sheet>> xls_workbook(const std::filesystem::path& path) {
    const void* handle = nullptr;
    const int rc = freexl_open(path.c_str(), &handle);
    // Takes the handle before the result code is examined, so it is closed on every way out,
    // including a failed open that still set one.
    struct Closer {
        const void* h;
        ~Closer() {
            if (h) freexl_close(h);
        }
    } closer{handle};
    if (rc != FREEXL_OK)
        return fail(fmt::format("not a readable .xls workbook (FreeXL error {})", rc));
    unsigned int count = 0;
    // A count that can't be read is treated as no sheets, which render_workbook then reports as an
    // error.
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
    std::vector<Sheet> sheets;
    // FreeXL takes the sheet index as an unsigned short, so the bound keeps the casts below from
    // wrapping.
    for (unsigned int s = 0; s < count && s < 65535; ++s) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name) != FREEXL_OK) {
            name = "";
        }
        Sheet sheet{to_valid_utf8(name ? name : ""), Cells{}};
        unsigned int rows = 0;
        unsigned short cols = 0;
        // The selection must come first: the dimensions and the cell values are read from the
        // active sheet.
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
            sheet.cells = fail("the sheet cannot be selected");
            sheets.push_back(std::move(sheet));
            continue;
        }
        for (unsigned int r = 0; r < rows && sheet.cells; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // A cell that can't be read is passed over and the rest of the sheet is kept.
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
                std::string text;
                switch (v.type) {
                    case FREEXL_CELL_INT:
                        text = std::to_string(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        text = cell_number_text(v.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        text = to_valid_utf8(v.value.text_value ? v.value.text_value : "");
                        break;
                    default:
                        break;
                }
                if (text.empty()) continue;
                (*sheet.cells)[{r, c}] = std::move(text);
                // Once the error replaces the map there is nothing left to write into, so both
                // loops test for it before going on.
                if (sheet.cells->size() > kMaxCells)
                    sheet.cells = fail("the sheet has too many cells");
                if (!sheet.cells) break;
            }
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace

std::string cell_number_text(double v) {
    // Whole numbers are written without a fraction, so 3.0 gives "3". The bound lies well inside
    // the range of a 64-bit integer, so the cast is defined, and the finite test keeps infinities
    // out of it.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) {
        return fmt::format("{}", static_cast<std::int64_t>(v));
    }
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    // Gives the shortest digits that read back as the same double, whatever the locale. It
    // switches to an exponent when that is shorter, which the rest of the function undoes.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // Spell the exponent out: the digits, then zeros or a leading "0.".
    const int exponent = std::stoi(s.substr(e + 1));
    std::string mantissa = s.substr(0, e);
    bool negative = false;
    if (!mantissa.empty() && mantissa[0] == '-') {
        negative = true;
        mantissa.erase(0, 1);
    }
    std::string digits;
    int point = 0;  // digits before the decimal point in the mantissa
    const std::size_t dot = mantissa.find('.');
    if (dot == std::string::npos) {
        digits = mantissa;
        point = static_cast<int>(mantissa.size());
    } else {
        digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
        point = static_cast<int>(dot);
    }
    // Moving the point by the exponent decides the form. "1.5e-07" has digits "15" and point 1 - 7
    // = -6, giving "0.", six zeros and "15". "1.5e+20" has point 21, giving "15" and 19 zeros.
    point += exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

// The extension is compared exactly, in lower case and without a dot. Apart from "xlsb", "xls" and
// "ods", every extension is read as an Open XML workbook.
Result<std::string> extract_spreadsheet_text(const std::filesystem::path& path,
                                             std::string_view ext) {
    std::vector<Sheet> sheets;
    if (ext == "xlsb") return fail("Failed to open spreadsheet: .xlsb workbooks cannot be read");
    if (ext == "xls") {
        auto book = xls_workbook(path);
        // Errors from opening get this prefix, while those of render_workbook, about a workbook
        // that opened but holds no text, are passed on as they are.
        if (!book) return fail("Failed to open spreadsheet: " + book.error().text());
        return render_workbook(*book);
    }
    auto bytes = read_attachment_file(path);
    if (!bytes) return fail("Failed to open spreadsheet: " + bytes.error().text());
    auto zip = ZipReader::open(std::move(*bytes));
    if (!zip) return fail("Failed to open spreadsheet: " + zip.error().text());
    auto book = ext == "ods" ? ods_workbook(*zip) : xlsx_workbook(*zip);
    if (!book) return fail("Failed to open spreadsheet: " + book.error().text());
    return render_workbook(*book);
}

}  // namespace vellumora::search
