/*
 * Checks the text that search_library_tool, save_skill_tool and update_skill_tool return for given
 * JSON arguments, both on success and on refusal. The search tests hand the tool a recorder in
 * place of a real memory search, so they can see which source types and limit the tool derived
 * from its arguments as well as how it prints the hits. The skill tests share a fixture that keeps
 * the skills folder and the models path under a temporary home. There a save has to come before an
 * update, because the update addresses the skill by the name the save reported.
 */
#include "agent/library_tools.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "llm/config.hpp"
#include "platform/headless/services.hpp"
#include "skills/skills.hpp"
#include "support/temp_home.hpp"

namespace vellumora::agent {
namespace {

using nlohmann::json;

// The memory search as the tool sees it: it answers `hits` and records what it was asked.
struct RecordingSearch {
    // Held as a Result so that a test can assign either a list of hits or a `fail(...)` and drive
    // both paths through the same callable.
    Result<std::vector<memory::MemoryHit>> hits = std::vector<memory::MemoryHit>{};
    std::vector<std::string> types;
    std::string query;
    std::size_t limit = 0;
    // The callable captures `this`, so the recorder must outlive it and must not be moved. It
    // reads `hits` when called, which lets a test reassign `hits` between calls.
    MemorySearch fn() {
        return [this](const std::string& q, std::size_t n, const std::vector<std::string>& t) {
            query = q;
            limit = n;
            types = t;
            return hits;
        };
    }
};

using Types = std::vector<std::string>;
// Compared as a vector, so the order counts too: this is the order in which the tool passes the
// types when the arguments select none.
const Types kAll{"subtitle_memory", "subtitle_note", "study_note"};

TEST(SearchLibrary, SourceTypesChooseWhatIsSearched) {
    // A bare string is trimmed but matched with its case: " study_note " picks one type, while
    // "Study_Note" picks none and falls back to all three. In an array, non-strings are skipped
    // and the known names keep their order.
    struct Case {
        json source_types;
        Types searched;
    } cases[] = {
        {" study_note ", {"study_note"}},
        {"Study_Note", kAll},
        {"notes", kAll},
        {json::array({"subtitle_note", 5, "study_note"}), {"subtitle_note", "study_note"}},
        {json::array({" study_note"}), kAll},  // array elements are not trimmed
        {json::array(), kAll},
        {json::array({7}), kAll},
        {nullptr, kAll},
        {3, kAll},
        {true, kAll},
        {json::object(), kAll},
    };
    for (const auto& c : cases) {
        RecordingSearch search;
        ASSERT_TRUE(search_library_tool(json{{"query", "q"}, {"source_types", c.source_types}},
                                        search.fn()));
        EXPECT_EQ(search.types, c.searched) << c.source_types;
        EXPECT_EQ(search.limit, 8u);
    }
    // Here the key is absent altogether. The empty query is accepted, unlike a missing or
    // non-string one.
    RecordingSearch search;
    ASSERT_TRUE(search_library_tool(json{{"query", ""}}, search.fn()));
    EXPECT_EQ(search.types, kAll);
}

TEST(SearchLibrary, HitsBecomeOneLineEach) {
    RecordingSearch search;
    // The fifth field becomes the time: 75.9 loses its fraction and prints 01:15, 3725 is 62 * 60
    // + 5 and prints 62:05 because minutes never roll over into hours, and 0 prints no time at
    // all. The score in the last field is not shown.
    search.hits = std::vector<memory::MemoryHit>{
        {"a", "subtitle_memory", 1, "Talk", 75.9, 80, "first", 0.9f},
        {"b", "study_note", 1, "Talk", 3725, 0, "second", 0.5f},
        {"c", "subtitle_note", 2, "Walk", 0, 0, "third", 0.1f},
    };
    auto r = search_library_tool(json{{"query", "q"}}, search.fn());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r,
              "[subtitle_memory] Talk @01:15 \xE2\x80\x94 first\n"
              "[study note] Talk @62:05 \xE2\x80\x94 second\n"
              "[note] Walk \xE2\x80\x94 third");

    // Finding nothing is a success with a sentence of its own, while a failed search passes its
    // error text through unchanged.
    search.hits = std::vector<memory::MemoryHit>{};
    EXPECT_EQ(search_library_tool(json{{"query", "q"}}, search.fn()).value(),
              "No results found in media library.");
    search.hits = fail("memory index not built");
    EXPECT_EQ(search_library_tool(json{{"query", "q"}}, search.fn()).error().text(),
              "memory index not built");
    for (const json& bad : {json{{"query", 12}}, json::object()}) {
        auto refused = search_library_tool(bad, search.fn());
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text().starts_with("missing query ("))
            << refused.error().text();
    }
}

class SkillArms : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        // The base class provides `dir` and `home()`, so its SetUp has to run before the paths
        // below are built.
        TempHomeTest::SetUp();
        state.user_skills = dir->path() / "skills";
        std::filesystem::create_directories(state.user_skills);
        models = {home() / "models"};
    }
    // The expectation is not fatal, so an unexpected success is reported with its text and then
    // yields an empty string instead of reading an error that is not there.
    std::string error(Result<std::string> r) {
        EXPECT_FALSE(r) << *r;
        return r ? "" : r.error().text();
    }
    // GoogleTest builds a new fixture for each test, so a skill saved in one test is unknown in
    // the next.
    skills::SkillsState state;
    platform::MemoryCredentialStore secrets;
    llm::ModelsFolder models;
};

TEST_F(SkillArms, RefusalsBeforeTheStore) {
    // Absent edits, an empty edits array and a null description all count as no change.
    for (const json& args : {json{{"name", "x"}}, json{{"name", "x"}, {"edits", json::array()}},
                             json{{"name", "x"}, {"description", nullptr}}}) {
        EXPECT_EQ(error(update_skill_tool(args, state, secrets, models)),
                  "Nothing to change \xE2\x80\x94 pass edits, a new description, or both.");
    }
    // A string, an edit with "old" but no "new", and a number are all refused for their shape,
    // before anyone notices that no skill "x" exists.
    for (const json& edits : {json("replace this"), json::array({{{"old", "a"}}}), json(3)}) {
        EXPECT_TRUE(
            error(update_skill_tool(json{{"name", "x"}, {"edits", edits}}, state, secrets, models))
                .starts_with("bad edits: "))
            << edits;
    }
    EXPECT_TRUE(error(update_skill_tool(json{{"description", "d"}}, state, secrets, models))
                    .starts_with("missing name ("));
    EXPECT_TRUE(
        error(save_skill_tool(json{{"name", "n"}, {"description", "d"}}, state, secrets, models))
            .starts_with("missing name ("));
    // An empty description is a change, so the store is asked (and knows no such skill).
    EXPECT_EQ(
        error(update_skill_tool(json{{"name", "x"}, {"description", ""}}, state, secrets, models)),
        "Unknown skill \"x\".");
}

TEST_F(SkillArms, SaveThenUpdate) {
    const json save = {{"name", "Shadow drill"},
                       {"description", "Use when the learner wants a shadowing drill."},
                       {"body", "1. Pick a line.\n2. Repeat it."}};
    auto saved = save_skill_tool(save, state, secrets, models);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_TRUE(saved->starts_with("Saved skill \"")) << *saved;
    EXPECT_NE(saved->find("It is available from the next turn on"), std::string::npos);
    EXPECT_TRUE(error(save_skill_tool(save, state, secrets, models)).starts_with("A skill named "));

    // The opening `Saved skill "` is 13 characters long, so the name starts at index 13 and runs
    // to the next quote. Reading it from the reply avoids assuming that the skill is stored under
    // exactly the name that was asked for.
    const std::string stored = saved->substr(13, saved->find('"', 13) - 13);
    auto updated = update_skill_tool(
        json{{"name", stored},
             {"edits", json::array({{{"old", "Repeat it."}, {"new", "Say it."}}})}},
        state, secrets, models);
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_TRUE(updated->starts_with("Updated skill \"" + stored + "\".")) << *updated;
}

}  // namespace
}  // namespace vellumora::agent
