// The conversation commands through the headless host on a real database: the positional records
// as the page sends and receives them, paging, search, and the retention setting with its
// preview and purge.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/time.hpp"
#include "db/settings.hpp"
#include "llm/conversations.hpp"
#include "media/fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class ConversationCommands : public MediaTest {
  protected:
    // Stores a conversation with a title made from its id, so "c1" becomes "Chat c1". Creation
    // time is fixed at 1 because the tests vary just the update time, which decides paging order
    // and retention.
    json save(const std::string& id, std::int64_t updated_at, json messages = json::array(),
              bool pinned = false) {
        return ok("convo_upsert", {{"id", id},
                                   {"title", "Chat " + id},
                                   {"createdAt", 1},
                                   {"updatedAt", updated_at},
                                   {"pinned", pinned},
                                   {"messages", std::move(messages)}});
    }
};

// Checks that messages come back exactly as they were sent, nulls and embedded JSON text included,
// and that an unknown conversation gives an empty list and no error.
TEST_F(ConversationCommands, MessagesTravelAsSixElementArrays) {
    const json messages = json::parse(R"([["m1","user","hello",1,null,null],
                                          ["m2","assistant","hi",2,null,"{\"k\":1}"],
                                          ["m3","system","earlier talk",3,"summary",null]])");
    EXPECT_EQ(save("c1", 10, messages), nullptr);
    EXPECT_EQ(ok("convo_get_messages", {{"convId", "c1"}}), messages);
    EXPECT_EQ(ok("convo_get_messages", {{"convId", "none"}}), json::array());
    const json page = ok("convo_list_page", {{"cursor", nullptr}, {"limit", 10}});
    // Three messages were stored but the count is 2 and the last one shown is "hi": the system
    // message, which is marked as a summary, is left out of both.
    EXPECT_EQ(page, json::parse(R"([{"id":"c1","title":"Chat c1","createdAt":1,"updatedAt":10,)"
                                R"("pinned":false,"summary":null,"messageCount":2,)"
                                R"("lastRole":"assistant","lastContent":"hi"}])"));

    // A refused call stores nothing.
    const json as_object = {{{"id", "m9"}, {"role", "user"}, {"content", "x"}, {"ts", 1}}};
    // The list holds a message written as an object with named keys, while the command takes
    // messages by position. The refusal comes while the arguments are read, so c2 is never stored
    // and the page below still has one entry.
    EXPECT_EQ(error("convo_upsert", {{"id", "c2"},
                                     {"title", "t"},
                                     {"createdAt", 1},
                                     {"updatedAt", 1},
                                     {"pinned", false},
                                     {"messages", as_object}}),
              "invalid args `messages` for command `convo_upsert`: invalid type: map, expected "
              "an array of 6 elements");
    EXPECT_EQ(ok("convo_list_page", {{"limit", 10}}).size(), 1u);
    EXPECT_EQ(ok("convo_delete", {{"id", "c1"}}), nullptr);
    // Deleting a conversation that is already gone succeeds, so a repeated call does no harm.
    EXPECT_EQ(ok("convo_delete", {{"id", "c1"}}), nullptr);
    EXPECT_EQ(ok("convo_list_page", {{"limit", 10}}), json::array());
}

TEST_F(ConversationCommands, PagesContinueAfterTheCursorAndSearchFindsText) {
    for (int i = 1; i <= 5; ++i) {
        save("c" + std::to_string(i), i,
             json::array({json::array({"m" + std::to_string(i), "user",
                                       i == 2 ? "50% off" : "plain", 1, nullptr, nullptr})}));
    }
    const json first = ok("convo_list_page", {{"limit", 2}});
    ASSERT_EQ(first.size(), 2u);
    const json& last = first[1];
    // The cursor is made of the last row's pinned flag, update time and id. The newest come first,
    // so with five conversations the first page holds c5 and c4, and the next one starts at c3.
    const json next =
        ok("convo_list_page",
           {{"cursor", {last["pinned"], last["updatedAt"], last["id"]}}, {"limit", 2}});
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0]["id"], "c3");
    EXPECT_EQ(ok("convo_list_page", {{"limit", 0}}), json::array());
    EXPECT_EQ(error("convo_list_page", {{"cursor", {false, 3}}, {"limit", 2}}),
              "invalid args `cursor` for command `convo_list_page`: invalid length 2, expected "
              "an array of 3 elements");

    const json found = ok("convo_search", {{"query", "50%"}, {"limit", 10}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], "c2");
    // A blank query does not mean no results: it lists conversations up to the limit, here 2 of
    // the 5.
    EXPECT_EQ(ok("convo_search", {{"query", " "}, {"limit", 2}}).size(), 2u);
}

TEST_F(ConversationCommands, RetentionIsCheckedStoredAndApplied) {
    EXPECT_EQ(ok("convo_retention_get"), 0);
    // 5 fits the argument's type but is not an offered period, so the command itself refuses it,
    // and the next check shows that nothing was stored. The -1 further down fails earlier, when
    // the argument is read as an unsigned number.
    EXPECT_EQ(error("convo_retention_set", {{"days", 5}}), "unsupported retention: 5 days");
    EXPECT_EQ(*db::app_setting_get(pool(), llm::kChatRetentionKey), std::nullopt);
    EXPECT_EQ(error("convo_retention_preview", {{"days", 5}}), "unsupported retention: 5 days");
    EXPECT_EQ(error("convo_retention_set", {{"days", -1}}),
              "invalid args `days` for command `convo_retention_set`: invalid value: integer "
              "`-1`, expected u32");

    const std::int64_t now = now_ms();
    // Eight days old, so just past a retention of 7 days. The pinned one is far older, with an
    // update time of 1, yet the preview for 7 days counts 1, since pinned conversations are kept.
    save("old", now - 8 * llm::kDayMs);
    save("old-pinned", 1, json::array(), true);
    save("recent", now);
    EXPECT_EQ(ok("convo_retention_preview", {{"days", 0}}), 0);
    EXPECT_EQ(ok("convo_retention_preview", {{"days", 7}}), 1);
    // 0 means keep everything: nothing is purged, but the choice is stored as "0", which differs
    // from having no setting.
    EXPECT_EQ(ok("convo_retention_set", {{"days", 0}}), json::array());
    EXPECT_EQ(*db::app_setting_get(pool(), llm::kChatRetentionKey), "0");
    // Setting a period purges at once and answers the ids it removed. The preview then drops to 0,
    // and two conversations remain.
    EXPECT_EQ(ok("convo_retention_set", {{"days", 7}}), json::array({"old"}));
    EXPECT_EQ(ok("convo_retention_get"), 7);
    EXPECT_EQ(ok("convo_retention_preview", {{"days", 7}}), 0);
    EXPECT_EQ(ok("convo_list_page", {{"limit", 10}}).size(), 2u);

    // Written past the command, straight into the settings, to show that reading allows spaces and
    // a plus sign around the number.
    ASSERT_TRUE(db::app_setting_set(pool(), llm::kChatRetentionKey, " +14 "));
    EXPECT_EQ(ok("convo_retention_get"), 14);
}

}  // namespace
}  // namespace vellumora::testing
