#pragma once
// Shared by the backup tests: a populated data folder, dumps of a data folder's contents, and
// archives made by hand with libzip.

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/result.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/open.hpp"
#include "support/temp_home.hpp"

namespace vellumora::backup::testing {

namespace fs = std::filesystem;
using vellumora::testing::read_file;
using vellumora::testing::write_file;

// Every row of every table of the database at `db`, sorted, one text per row.
inline std::vector<std::string> table_dump(const fs::path& db) {
    auto c = MUST(db::Connection::open(db.string(), db::kOpenFlags));
    auto tables = MUST(c->query_rows(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY "
        "name",
        [](const db::Statement& s) { return s.get_text(0); }));
    std::vector<std::string> out;
    for (const auto& t : tables) {
        auto st = MUST(c->prepare("SELECT * FROM \"" + t + "\""));
        std::vector<std::string> rows;
        while (MUST(st.step())) {
            std::string row = t + ":";
            for (int i = 0; i < st.column_count(); ++i) {
                row += st.is_null(i) ? "NULL" : st.get_text(i);
                row += '|';
            }
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

inline std::string integrity(const fs::path& db) {
    auto c = MUST(db::Connection::open(db.string(), db::kOpenFlags));
    return MUST(c->query_scalar<std::string>("PRAGMA integrity_check")).value_or("");
}

// Relative path -> content of every file below `root`, skipping the folders named in `skip`.
inline std::map<std::string, std::string> tree(const fs::path& root,
                                               const std::vector<std::string>& skip = {}) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (std::find(skip.begin(), skip.end(), rel) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        out[rel + (it->is_directory() ? "/" : "")] =
            it->is_regular_file() ? read_file(it->path()) : "";
    }
    return out;
}

// The user-visible state of a data folder: the database rows and the files of the backup items.
struct FolderState {
    std::vector<std::string> rows;
    std::string voice;
    std::map<std::string, std::string> recordings, card_media;
    bool operator==(const FolderState&) const = default;
};

inline FolderState folder_state(const fs::path& data) {
    FolderState s;
    if (fs::exists(data / "vellumora.db")) s.rows = table_dump(data / "vellumora.db");
    s.voice = read_file(data / "voice_profile.json");
    s.recordings = tree(data / "recordings");
    s.card_media = tree(data / "card_media");
    return s;
}

// A data folder with a migrated database holding rows of its own, a voice profile and media.
// `tag` makes the contents of two folders differ.
inline void populate(const fs::path& data, const std::string& tag, int rows = 50) {
    fs::create_directories(data);
    {
        auto pool = MUST(schema::open_database(data / "vellumora.db"));
        auto c = MUST(db::db_conn(pool));
        MUST(c->exec("CREATE TABLE IF NOT EXISTS extra(id INTEGER PRIMARY KEY, txt TEXT, b BLOB)"));
        for (int i = 0; i < rows; ++i) {
            MUST(c->execute("INSERT INTO extra(txt, b) VALUES (?1, randomblob(200))",
                            tag + "-row-" + std::to_string(i)));
        }
        MUST(c->execute("INSERT OR REPLACE INTO app_settings(key, value) VALUES ('tag', ?1)", tag));
    }
    write_file(data / "voice_profile.json", "{\"voice\":\"" + tag + "\"}");
    fs::create_directories(data / "recordings" / "2024");
    write_file(data / "recordings" / "2024" / "take1.wav", "RIFF" + tag + std::string(5000, 'x'));
    write_file(data / "recordings" / "top.wav", "top-" + tag);
    fs::create_directories(data / "card_media");
    write_file(data / "card_media" / "pic.png", "PNG-" + tag);
}

struct ZipItem {
    std::string name;
    std::string content;
};

inline const char* kValidManifest =
    "{\n  \"schema\": \"vellumora-backup-v1\",\n  \"app_version\": \"0.1.0\",\n  "
    "\"created_at_unix\": 1,\n  \"entries\": []\n}";

// An archive holding exactly `items`, in order.
inline void make_zip(const fs::path& path, const std::vector<ZipItem>& items) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& it : items) {
        zip_source_t* s = zip_source_buffer(za, it.content.data(), it.content.size(), 0);
        ASSERT_NE(s, nullptr);
        ASSERT_GE(zip_file_add(za, it.name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << it.name;
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Entry names of an archive in order, or nothing when it cannot be read consistently.
inline std::optional<std::vector<std::string>> zip_names(const fs::path& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) return std::nullopt;
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    }
    zip_discard(za);
    return names;
}

// Whether the file is a complete backup archive: readable, the database first, the manifest
// last, and every entry's bytes matching its checksum.
inline bool complete_archive(const fs::path& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) return false;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    bool ok = n >= 2 && std::string(zip_get_name(za, 0, 0)) == "vellumora.db" &&
              std::string(zip_get_name(za, static_cast<zip_uint64_t>(n - 1), 0)) == "manifest.json";
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        char buf[8192];
        zip_int64_t r = 0;
        while ((r = zip_fread(f, buf, sizeof buf)) > 0) {
        }
        if (r < 0) ok = false;
        zip_fclose(f);
    }
    zip_discard(za);
    return ok;
}

}  // namespace vellumora::backup::testing
