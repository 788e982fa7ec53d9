// Makes the word-frequency list the program carries from a word-count file: a JSON array of
// {"word", "count"} objects. Zipf = log10(count × 10^9 / sum of all counts), with two decimals;
// only words of the letters a–z, at most 20 of them, from 5.00 down to 2.50, by falling value.
// Writes a C++ source fragment that defines `kZipfList`: the list as tab-separated text, CR LF
// lines, the header "word\tzipf" first.
//
// gen_zipf <counts.json> <out.inc>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_zipf <counts.json> <out.inc>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_zipf: cannot read " << argv[1] << "\n";
        return 1;
    }
    const auto counts = nlohmann::json::parse(in, nullptr, false);
    if (!counts.is_array()) {
        std::cerr << "gen_zipf: " << argv[1] << " is not a JSON array\n";
        return 1;
    }
    double total = 0;
    for (const auto& e : counts) total += e.value("count", 0.0);
    if (total <= 0) {
        std::cerr << "gen_zipf: no counts in " << argv[1] << "\n";
        return 1;
    }
    struct Row {
        std::string word;
        long hundredths;
    };
    std::vector<Row> rows;
    for (const auto& e : counts) {
        const auto word = e.value("word", std::string());
        const double count = e.value("count", 0.0);
        if (word.empty() || word.size() > 20 || count <= 0) continue;
        if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            continue;
        }
        const long z = std::lround(std::log10(count * 1e9 / total) * 100.0);
        if (z < 250 || z > 500) continue;
        rows.push_back({word, z});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.hundredths > b.hundredths; });
    std::ostringstream out;
    // One escaped literal a line: a raw literal would lose its carriage returns to the compiler's
    // reading of line ends.
    out << "// Made by tools/lexicon_lists/gen_zipf from the pinned word counts.\n"
        << "constexpr char kZipfList[] =\n\"word\\tzipf\\r\\n\"\n";
    char num[16];
    for (const auto& r : rows) {
        std::snprintf(num, sizeof num, "%ld.%02ld", r.hundredths / 100, r.hundredths % 100);
        out << '"' << r.word << "\\t" << num << "\\r\\n\"\n";
    }
    out << ";\n";
    std::ofstream file(argv[2], std::ios::binary);
    file << out.str();
    if (!file) {
        std::cerr << "gen_zipf: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
