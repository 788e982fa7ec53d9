// The lexicon area's start: the dictionary's set-up runs as background work of the start, and a
// reader that comes before it has run (or in a host without background work) waits for it or
// does it itself, so it answers with this start's rows.

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class LexiconArea : public LexiconTest {
  protected:
    std::string marker() {
        auto conn = db::Connection::open(dict_path().string(), SQLITE_OPEN_READONLY);
        EXPECT_TRUE(conn);
        auto r = (*conn)->query_scalar<std::string>(
            "SELECT group_concat(key, ',') FROM (SELECT key FROM dict_meta ORDER BY key)");
        return r && *r ? **r : "<none>";
    }
};

TEST_F(LexiconArea, ALookupBeforeTheSetUpPreparesTheDictionaryFirst) {
    dictionary({{"walk", "c2", "verb"}});
    start_host();  // its install finds the file
    const auto r =
        ok("lookup_cefr_with_pos", {{"pairs", json::array({json::array({"abandon", "verb"}),
                                                           json::array({"walk", "verb"})})}});
    EXPECT_EQ(r["abandon"]["cefr"], "b1") << r;  // a row of the carried list
    EXPECT_EQ(r["walk"]["cefr"], "c2") << r;
    EXPECT_EQ(marker(), "cefrj_imported_v1,cefrj_variants_v2,slotcanon_v1,zipf_v1");
}

TEST_F(LexiconArea, TheStartSetsTheDictionaryUpInTheBackground) {
    dictionary({{"walk", "c2", "verb"}});
    host.reset();
    host::HostOptions opts;
    opts.background_tasks = true;
    host = std::make_unique<host::Host>(opts);
    ASSERT_TRUE(host->setup());
    host->startup_work()->wait();
    EXPECT_EQ(marker(), "cefrj_imported_v1,cefrj_variants_v2,slotcanon_v1,zipf_v1");
    auto lex = dict().lexicon();
    ASSERT_TRUE(lex);
    EXPECT_TRUE((*lex)->entries.contains("abandon"));
}

// A data folder without a dictionary at the start keeps a file that comes later as it is.
TEST_F(LexiconArea, AFileThatComesLaterIsReadAsItIs) {
    dictionary({{"walk", "c2", "verb"}});
    const auto r =
        ok("lookup_cefr_with_pos", {{"pairs", json::array({json::array({"abandon", "verb"})})}});
    EXPECT_EQ(r, json::object());
    EXPECT_EQ(marker(), "<none>");
}

}  // namespace
}  // namespace vellumora::testing
