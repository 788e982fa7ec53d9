// Each table of the database is written by the SQL of one folder of src/: the area that owns it.
// Another area that must change those rows asks the owner through a hook registered as state.
// The schema's migrations may write any table and are left out.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef VELLUMORA_SOURCE_ROOT
#error "the build names the source tree"
#endif

namespace vellumora {
namespace {

namespace fs = std::filesystem;

// Writes that stay where they are for now, each with its reason. An entry no longer needed fails
// the test, so the list only shrinks.
struct Exception {
    std::string table;
    std::string folder;
    std::string reason;
};
const std::vector<Exception> kExceptions = {};

// The string literals of a source file, comments skipped; adjacent literals (a statement split
// over several lines) are joined into one, raw ones included.
std::vector<std::string> literals_of(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::size_t n = text.size();
    std::vector<std::string> out;
    bool joinable = false;  // the last token was a literal, then only white space
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        if (c == '\'' || c == '"') {
            std::string body;
            std::size_t next = 0;
            if (c == '"' && i > 0 && text[i - 1] == 'R') {
                const std::size_t open = text.find('(', i);
                const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = text.find(close, open);
                if (open == std::string::npos || end == std::string::npos) break;
                body = text.substr(open + 1, end - open - 1);
                next = end + close.size();
            } else {
                std::size_t j = i + 1;
                while (j < n && text[j] != c) j += text[j] == '\\' ? 2 : 1;
                body = text.substr(i + 1, j - i - 1);
                next = j + 1;
            }
            if (c == '"') {
                if (joinable) {
                    out.back() += body;
                } else {
                    out.push_back(std::move(body));
                }
            }
            joinable = c == '"';
            i = next;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
        ++i;
    }
    return out;
}

// Table name -> the folders of src/ whose string literals write it.
std::map<std::string, std::set<std::string>> writers_of_tables(const fs::path& src) {
    static const std::regex write(
        R"re(\b(?:INSERT\s+(?:OR\s+\w+\s+)?INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+["`]?([A-Za-z_]\w*))re",
        std::regex::icase);
    std::map<std::string, std::set<std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        const fs::path rel = fs::relative(entry.path(), src);
        if (!rel.has_parent_path()) continue;
        const std::string folder = rel.begin()->string();
        if (folder == "schema") continue;
        for (const auto& body : literals_of(entry.path())) {
            for (std::sregex_iterator w(body.begin(), body.end(), write), end; w != end; ++w) {
                std::string table = (*w)[1];
                for (auto& ch : table) ch = static_cast<char>(std::tolower(ch));
                // "ON CONFLICT ... DO UPDATE SET" and a trigger's "UPDATE OF" name no table.
                if (table == "set" || table == "of") continue;
                out[table].insert(folder);
            }
        }
    }
    return out;
}

TEST(TableWriters, EachTableIsWrittenByTheOneFolderThatOwnsIt) {
    const auto writers = writers_of_tables(fs::path(VELLUMORA_SOURCE_ROOT) / "src");
    ASSERT_GT(writers.size(), 30u) << "the scan found too few tables to be reading src/";
    std::set<std::pair<std::string, std::string>> used;
    for (const auto& [table, folders] : writers) {
        if (folders.size() <= 1) continue;
        std::vector<std::string> unexcused;
        for (const auto& folder : folders) {
            bool excused = false;
            for (const auto& e : kExceptions) {
                if (e.table == table && e.folder == folder) {
                    excused = true;
                    used.insert({table, folder});
                }
            }
            if (!excused) unexcused.push_back(folder);
        }
        if (unexcused.size() > 1) {
            std::string names;
            for (const auto& f : unexcused) names += " " + f;
            ADD_FAILURE() << table << " is written by the SQL of several folders:" << names;
        }
    }
    for (const auto& e : kExceptions) {
        EXPECT_TRUE(used.contains({e.table, e.folder}))
            << "the exception for " << e.table << " in " << e.folder << " is no longer needed";
    }
}

}  // namespace
}  // namespace vellumora
