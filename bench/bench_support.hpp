#pragma once
// What several benchmarks share: stopping on a failed set-up step, a temporary folder, and the
// ordinary sentences their libraries are made of.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "search/search_index.hpp"

namespace vellumora::bench {

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::abort();
}

template <typename T>
T must(Result<T> r, const char* what) {
    if (!r) die(fmt::format("{}: {}", what, r.error().text()));
    return std::move(*r);
}
inline void must(Result<void> r, const char* what) {
    if (!r) die(fmt::format("{}: {}", what, r.error().text()));
}

inline std::filesystem::path temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellumora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) die("mkdtemp");
    return tmpl;
}

// How a cue-writing benchmark finds the search index: `0` without its triggers (the write cost
// the index adds nothing to, the floor), `1` made and left to fall behind as the writes go on (an
// item's cues replaced again and again), `2` caught up before each write (every old cue indexed).
inline void set_search_index(db::Connection& conn, std::int64_t mode) {
    if (mode == 0) {
        must(conn.exec("DROP TRIGGER IF EXISTS search_cue_index_insert;"
                       "DROP TRIGGER IF EXISTS search_cue_index_delete;"
                       "DROP TRIGGER IF EXISTS search_cue_index_update;"),
             "dropping the index's triggers");
    } else {
        must(search::ensure_search_index(conn), "making the search index");
    }
}

// A fresh temporary folder made the process's HOME, with the XDG folders unset so that every
// folder the program uses falls below it.
inline std::filesystem::path fresh_home() {
    const auto dir = temp_dir();
    for (const char* var :
         {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        ::unsetenv(var);
    }
    ::setenv("HOME", dir.c_str(), 1);
    return dir;
}

// Twelve ordinary words; the `i`th sentence also holds `term` when i % every == 7.
inline std::string sentence(std::mt19937& rng, int i, std::string_view term, int every) {
    static const char* words[] = {"river",  "stone",  "morning", "letter", "garden", "window",
                                  "travel", "silver", "market",  "people", "answer", "before",
                                  "little", "course", "winter",  "number", "simple", "friend"};
    std::uniform_int_distribution<int> pick(0, std::size(words) - 1);
    std::string out;
    for (int w = 0; w < 12; ++w) {
        if (w) out += ' ';
        out += words[pick(rng)];
    }
    if (i % every == 7) out += fmt::format(" {} ", term);
    return out;
}

}  // namespace vellumora::bench
