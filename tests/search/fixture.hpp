/*
 * Gives a search test its own database, store folders, embedder and log, so that it can run real
 * storage code and then check what was written and logged. Setting up sends the log to a file
 * under the test's temporary folder, and log_lines reads that file back. Stores opened through
 * store() share one cache object, and ctx() passes on the fixture's own embedder, so a failure or
 * delay set on it affects the code under test.
 */
#pragma once
// A database with the final schema, vector-store folders of the test's own, a runtime for the
// embedding work, a hashed embedder, and the log written to a file the test can read.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "search/embed_migrate.hpp"
#include "search/vector_db.hpp"
#include "support/embedding_files.hpp"
#include "support/schema_db.hpp"

namespace vellumora::search::testing_support {

class SearchDb : public vellumora::testing::FinalSchemaDb {
  protected:
    SearchDb() : FinalSchemaDb(4) {}
    void SetUp() override {
        FinalSchemaDb::SetUp();
        logging::init_logging({.to_stdout = false, .to_stderr = false, .dir = logs()});
    }
    void TearDown() override {
        // Sends the log to standard error again before the base class takes its parts down.
        logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = logs()});
        FinalSchemaDb::TearDown();
    }

    std::filesystem::path logs() const { return dir.path() / "logs"; }
    // Matches a substring, so "embed migration" finds both its starting and its done line. With no
    // argument the empty text matches every line.
    std::vector<std::string> log_lines(std::string_view containing = {}) const {
        std::istringstream in(vellumora::testing::read_file(logs() / "vellumora.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.find(containing) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    // A store folder opened through the test's own vector stores (a fresh cache per test).
    vector_db::StoreFolder store(const char* name = "memory_index") const {
        // Makes a path and creates nothing on disk; tests rely on that when they check that a
        // folder does not exist.
        return {(dir.path() / "data" / name).string(), stores};
    }

    std::int64_t add_item(const std::string& path, const std::string& title = "") {
        auto r = db().execute("INSERT INTO videos (path, title) VALUES (?1, ?2)", path, title);
        EXPECT_TRUE(r) << r.error().text();
        // Read from the connection that did the insert; after a failed insert it would not be the
        // new row's id.
        return db().last_insert_rowid();
    }
    // A cue lasts one second from its start, and the second text is absent unless given.
    std::int64_t add_cue(std::int64_t video, double start, const std::string& text,
                         const std::string& note = "",
                         std::optional<std::string> second = std::nullopt) {
        auto r = db().execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, note, text_secondary) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            video, start, start + 1.0, text, note, second);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }

    EmbedContext ctx() { return EmbedContext{runtime, embedder}; }

    // GoogleTest builds a new fixture object for each test, so no open store is carried from one
    // to the next.
    std::shared_ptr<vector_db::VectorStores> stores = std::make_shared<vector_db::VectorStores>();
    Runtime runtime{2, 4};
    std::shared_ptr<vellumora::testing::HashedEmbedder> embedder =
        std::make_shared<vellumora::testing::HashedEmbedder>();
};

}  // namespace vellumora::search::testing_support
