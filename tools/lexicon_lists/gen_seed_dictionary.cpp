// Makes the seed word dictionary a fresh install starts from: an SQLite file whose table
// `dictionary` holds one row for each headword and part of speech of WordNet's index files
// (index.noun, index.verb, index.adj with its satellites, index.adv): the word lower-case with
// its words separated by single spaces, the part of speech in words ("noun", "verb",
// "adjective", "adverb"), the level empty, the URLs NULL, the source "wordnet".
//
// The table keeps the uniqueness of (word, pos) that users' dictionaries have, and the CEFR-J
// import adds its rows with INSERT OR IGNORE: a level-less seed row would block the graded row of
// the same word and part of speech. So the rows whose (word, pos) the CEFR-J list holds, read as
// the import reads it (every "/" form of a headword), are left out.
//
// gen_seed_dictionary <wordnet folder> <cefrj.tsv> <out.db>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "lexicon/word_lists.hpp"

namespace {

namespace fs = std::filesystem;
using vellumora::lexicon::cefrj_rows;
using vellumora::lexicon::list_data_lines;

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = buf.str();
    return !in.bad();
}

// "ice_cream" -> "ice cream": underscores are WordNet's spaces; runs of them become one space.
std::string headword(std::string_view lemma) {
    std::string out;
    bool gap = false;
    for (char c : lemma) {
        if (c == '_' || c == ' ') {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return out;
}

bool exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    std::cerr << "gen_seed_dictionary: " << (err ? err : "error") << " in " << sql << "\n";
    sqlite3_free(err);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: gen_seed_dictionary <wordnet folder> <cefrj.tsv> <out.db>\n";
        return 2;
    }
    const fs::path wordnet = argv[1];
    std::string cefrj;
    if (!read_file(argv[2], cefrj)) {
        std::cerr << "gen_seed_dictionary: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::set<std::pair<std::string, std::string>> graded;
    for (const auto line : list_data_lines(cefrj)) {
        for (auto& row : cefrj_rows(line)) graded.emplace(std::move(row.word), row.pos);
    }

    const fs::path out = argv[3];
    fs::path temp = out;
    temp += ".tmp";
    std::error_code ec;
    fs::remove(temp, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open(temp.c_str(), &db) != SQLITE_OK) {
        std::cerr << "gen_seed_dictionary: cannot create " << temp << "\n";
        return 1;
    }
    bool ok = exec(db,
                   "CREATE TABLE dictionary (word TEXT NOT NULL, cefr TEXT, pos TEXT, "
                   "definition_url TEXT, audio_url TEXT, source TEXT DEFAULT 'oxford', "
                   "UNIQUE(word, pos));") &&
              exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT OR IGNORE INTO dictionary (word, cefr, pos, "
                                  "definition_url, audio_url, source) VALUES "
                                  "(?1, '', ?2, NULL, NULL, 'wordnet')",
                                  -1, &insert, nullptr) == SQLITE_OK;
    constexpr std::pair<const char*, const char*> kFiles[] = {{"index.noun", "noun"},
                                                              {"index.verb", "verb"},
                                                              {"index.adj", "adjective"},
                                                              {"index.adv", "adverb"}};
    long rows = 0;
    long left_out = 0;
    for (const auto& [file, pos] : kFiles) {
        if (!ok) break;
        std::ifstream in(wordnet / file);
        if (!in) {
            std::cerr << "gen_seed_dictionary: cannot read " << (wordnet / file) << "\n";
            ok = false;
            break;
        }
        std::string line;
        while (ok && std::getline(in, line)) {
            // The licence's lines begin with two spaces; an entry's lemma is its first field.
            if (line.empty() || line[0] == ' ') continue;
            const std::string word = headword(line.substr(0, line.find(' ')));
            if (word.empty()) continue;
            if (graded.contains({word, pos})) {
                ++left_out;
                continue;
            }
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, word.data(), static_cast<int>(word.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, pos, -1, SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            rows += sqlite3_changes(db);
        }
    }
    sqlite3_finalize(insert);
    ok = ok && exec(db, "COMMIT") && exec(db, "VACUUM");
    if (!ok) std::cerr << "gen_seed_dictionary: " << sqlite3_errmsg(db) << "\n";
    sqlite3_close(db);
    if (!ok) {
        fs::remove(temp, ec);
        return 1;
    }
    fs::rename(temp, out, ec);
    if (ec) {
        std::cerr << "gen_seed_dictionary: " << ec.message() << "\n";
        return 1;
    }
    std::cout << "gen_seed_dictionary: " << rows << " rows, " << left_out
              << " left to the CEFR-J list\n";
    return 0;
}
