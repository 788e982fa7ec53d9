// Makes the CEFR-J word list the program carries in the form the dictionary's set-up imports:
// tab-separated UTF-8 text, CR LF line ends, the header "headword\tpos\tCEFR\tCoreInventory 1\t
// CoreInventory 2\tThreshold" first. The input is either the published comma-separated file (its
// topic fields quoted where they hold commas) or a list already in the import's form, whose
// line ends are normalised. Writes the list itself (for the seed dictionary) and a C++ source
// fragment that defines `kCefrjList` as the same text.
//
// gen_cefrj csv|tsv <in> <out.tsv> <out.inc>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHeader =
    "headword\tpos\tCEFR\tCoreInventory 1\tCoreInventory 2\tThreshold";

using Record = std::vector<std::string>;

// Comma-separated records: a field in double quotes may hold commas, line ends and doubled
// quotes; records end at LF or CR LF outside quotes.
bool parse_csv(std::string_view text, std::vector<Record>& out, std::string& why) {
    Record record;
    std::string field;
    bool quoted = false;
    bool any = false;  // the record has begun
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.empty()) {
            quoted = true;
            any = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            record.push_back(std::move(field));
            field.clear();
            out.push_back(std::move(record));
            record.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted) {
        why = "a quoted field is not closed";
        return false;
    }
    if (any || !field.empty()) {
        record.push_back(std::move(field));
        out.push_back(std::move(record));
    }
    return true;
}

// A field as one tab-separated field: tabs and line ends inside it become spaces.
std::string tsv_field(std::string s) {
    for (char& c : s) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return s;
}

// Each byte as itself where a string literal may hold it, else as a three-digit octal escape
// (which no following digit can lengthen).
std::string literal_line(std::string_view line) {
    std::string out = "\"";
    for (unsigned char c : line) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            out += '\\';
            out += static_cast<char>('0' + ((c >> 6) & 7));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\\r\\n\"\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::string_view(argv[1]) != "csv" && std::string_view(argv[1]) != "tsv")) {
        std::cerr << "usage: gen_cefrj csv|tsv <in> <out.tsv> <out.inc>\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "gen_cefrj: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();

    std::vector<std::string> lines;
    if (std::string_view(argv[1]) == "csv") {
        std::vector<Record> records;
        std::string why;
        if (!parse_csv(text, records, why)) {
            std::cerr << "gen_cefrj: " << argv[2] << ": " << why << "\n";
            return 1;
        }
        for (const auto& r : records) {
            std::string line;
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (i > 0) line += '\t';
                line += tsv_field(r[i]);
            }
            lines.push_back(std::move(line));
        }
    } else {
        std::size_t at = 0;
        while (at < text.size()) {
            auto nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(at, nl - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            at = nl + 1;
        }
    }
    if (lines.empty() || lines.front() != kHeader) {
        std::cerr << "gen_cefrj: " << argv[2] << " does not begin with the CEFR-J header line\n";
        return 1;
    }

    std::string tsv;
    std::string inc = "// Made by tools/lexicon_lists/gen_cefrj.\nconstexpr char kCefrjList[] =\n";
    for (const auto& line : lines) {
        tsv += line;
        tsv += "\r\n";
        inc += literal_line(line);
    }
    inc += ";\n";
    for (const auto& [path, bytes] : {std::pair{argv[3], &tsv}, std::pair{argv[4], &inc}}) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << *bytes;
        if (!file) {
            std::cerr << "gen_cefrj: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
