// The conversation store on the final schema: saves that write only what changed, the list's
// order and key paging, the search's literal matching and its two paths, the positional records,
// and the retention's count and checks.

#include "llm/conversations.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "support/schema_db.hpp"

namespace vellumora::llm {
namespace {

using nlohmann::json;

// Small builders make messages and conversations, the fixture saves them to a real database, and
// the tests read them back through the list, the search and the message query. Triggers on the
// message table log each row written, so a test can tell an untouched row from one rewritten with
// the same content. Some tests also change tables by SQL to find out which one a query reads. The
// last test needs no database: it checks how JSON records are read and written.
StoredChatMessage msg(std::string id, std::string content, std::int64_t ts,
                      std::optional<std::string> marker = std::nullopt) {
    return {std::move(id), "user", std::move(content), ts, std::move(marker), std::nullopt};
}

// The title is derived from the id and created_at is 1 throughout, so order depends on updated_at,
// pinned and id. Searches can match the word Title in these conversations, which some expected
// results count on.
ConversationSave conversation(std::string id, std::int64_t updated_at,
                              std::vector<StoredChatMessage> messages = {}, bool pinned = false) {
    return {id, "Title " + id, 1, updated_at, pinned, std::nullopt, std::move(messages)};
}

class Conversations : public testing::FinalSchemaDb {
  protected:
    void SetUp() override {
        // The base class goes first: it sets up the schema, and the triggers need the
        // chat_messages table to exist.
        FinalSchemaDb::SetUp();
        // Every write to the messages, as the triggers see it.
        sql("CREATE TABLE writes (kind TEXT)");
        for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
            // A trigger fires for each changed row, not for each statement, so the log counts
            // rows.
            sql(std::string("CREATE TRIGGER log_") + kind + " AFTER " + kind +
                " ON chat_messages BEGIN INSERT INTO writes VALUES ('" + kind + "'); END");
        }
    }
    void save(const ConversationSave& c) {
        auto r = upsert_conversation(pool, c);
        // ASSERT leaves this helper alone; the calling test carries on after a failed save.
        ASSERT_TRUE(r) << r.error().text();
    }
    std::int64_t writes(const std::string& kind) {
        return count("SELECT COUNT(*) FROM writes WHERE kind = '" + kind + "'");
    }
    std::vector<std::string> ids(const Result<std::vector<ConversationSummary>>& rows) {
        // A failed query is recorded as a test failure and then yields an empty list, so the
        // result is not read when it holds an error.
        EXPECT_TRUE(rows) << rows.error().text();
        std::vector<std::string> out;
        if (rows) {
            for (const auto& r : *rows) out.push_back(r.id);
        }
        return out;
    }
    std::vector<std::string> found(std::string_view query, std::int64_t limit = 50) {
        return ids(search_conversations(pool, query, limit));
    }
};

TEST_F(Conversations, ASaveWritesOnlyWhatChanged) {
    auto c = conversation("c1", 10, {msg("m1", "hi", 1), msg("m2", "there", 2)});
    c.summary = "short";
    save(c);
    EXPECT_EQ(writes("INSERT"), 2);

    save(c);  // the same content again
    // The log still holds the two inserts from the first save. A save that deleted and inserted
    // everything again would show up here.
    EXPECT_EQ(writes("INSERT") + writes("UPDATE") + writes("DELETE"), 2);

    // Compared with the stored state, m1 is missing, m2 has new text, and the summary is absent.
    // That makes one DELETE and one UPDATE, so m2 is changed in place. The created_at of 99 is
    // there to be ignored.
    auto changed = conversation("c1", 20, {msg("m2", "there!", 2)}, true);
    changed.created_at = 99;
    changed.title = "Renamed";
    save(changed);
    EXPECT_EQ(writes("UPDATE"), 1);
    EXPECT_EQ(writes("DELETE"), 1);
    const auto messages = *conversation_messages(pool, "c1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], msg("m2", "there!", 2));

    JsonWriter w;
    w.value(*list_conversations_page(pool, std::nullopt, 10));
    // createdAt kept; title, updatedAt, pinned taken; the missing summary cleared.
    EXPECT_EQ(*std::move(w).finish(),
              R"([{"id":"c1","title":"Renamed","createdAt":1,"updatedAt":20,"pinned":true,)"
              R"("summary":null,"messageCount":1,"lastRole":"user","lastContent":"there!"}])");
    // An unknown id gives an empty list and no error.
    EXPECT_TRUE(conversation_messages(pool, "nobody")->empty());
}

TEST_F(Conversations, AnIdThatIsTakenFailsTheWholeSave) {
    save(conversation("a", 10, {msg("m1", "x", 1)}));
    // The first save takes an id that belongs to conversation a, the second uses one id twice
    // within itself. In both the first message could be stored, so the counts below show that it
    // and the new conversation row were rolled back.
    for (const auto& bad : {conversation("b", 11, {msg("m2", "y", 1), msg("m1", "z", 2)}),
                            conversation("b", 11, {msg("m3", "y", 1), msg("m3", "z", 2)})}) {
        EXPECT_FALSE(upsert_conversation(pool, bad));
        EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE id = 'b'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 1);
    }
}

TEST_F(Conversations, SummariesLeaveMarkersOut) {
    // The compaction message is the newest, at 9 against 5, and still neither counts nor supplies
    // the last content. Conversation b holds a marker alone, so its count is 0 and it has no last
    // role.
    save(conversation("a", 10,
                      {msg("m1", "first", 1), msg("m2", "latest", 5),
                       msg("m3", "summary so far", 9, "compaction")}));
    save(conversation("b", 11, {msg("m4", "note", 1, "marker")}));
    const auto rows = *list_conversations_page(pool, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 is a, because b was updated later and comes first.
    EXPECT_EQ(rows[1].message_count, 2);
    EXPECT_EQ(rows[1].last_content, "latest");
    EXPECT_EQ(rows[0].message_count, 0);
    EXPECT_EQ(rows[0].last_role, std::nullopt);
    EXPECT_EQ(found("summary so"), std::vector<std::string>{"a"});  // markers are searched
}

TEST_F(Conversations, PagesFollowTheListOrderFromTheCursor) {
    save(conversation("old", 1));
    save(conversation("p", 1, {}, true));
    save(conversation("b", 5));
    save(conversation("a", 5));
    save(conversation("new", 9));
    // Pinned comes first even though p is among the oldest, then the later update, then the higher
    // id: b before a, both updated at 5.
    const std::vector<std::string> order = {"p", "new", "b", "a", "old"};
    // A negative limit returns the whole list, while 0 returns nothing.
    EXPECT_EQ(ids(list_conversations_page(pool, std::nullopt, -1)), order);
    EXPECT_TRUE(ids(list_conversations_page(pool, std::nullopt, 0)).empty());

    std::vector<std::string> paged;
    std::optional<ConversationCursor> cursor;
    for (;;) {
        const auto page = *list_conversations_page(pool, cursor, 2);
        if (page.empty()) break;
        for (const auto& s : page) paged.push_back(s.id);
        // The cursor repeats the three sort keys of the last row, so the next page starts right
        // after it without counting rows. The pages are p and new, b and a, then old; an empty
        // fourth one ends the loop.
        cursor = ConversationCursor{page.back().pinned, page.back().updated_at, page.back().id};
    }
    EXPECT_EQ(paged, order);
}

TEST_F(Conversations, SearchMatchesTheTextLiterally) {
    // The entries come in pairs where a careless match would find both: as a wildcard, the percent
    // sign would also fit 500, the underscore would fit aXb, and a swallowed backslash would fit
    // c:d. updated_at rises from 1 to 6, so results come newest first.
    save({"t1", "Budget 50% off", 1, 1, false, std::nullopt, {}});
    save({"t2", "Budget 500 off", 1, 2, false, std::nullopt, {}});
    save(conversation("m1", 3, {msg("x1", "a_b and c:\\d", 1)}));
    save(conversation("m2", 4, {msg("x2", "aXb and c:d", 1)}));
    save(conversation("m3", 5, {msg("x3", "she said \"hi\" twice", 1)}));
    save(conversation("m4", 6, {msg("x4", "AB", 1)}));
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        {"50%", {"t1"}},
        {"  budget 50", {"t2", "t1"}},  // trimmed; ASCII letters in either case
        {"a_b", {"m1"}},
        {"c:\\d", {"m1"}},
        {"\"hi\"", {"m3"}},
        {"ab", {"m4"}},
        {"Ti", {"m4", "m3", "m2", "m1"}},  // two letters find titles ("Title m4") too
        {"zzz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.query), c.ids) << c.query;
    // A query of spaces alone is treated as empty and returns the newest conversations up to the
    // limit, not an empty result.
    EXPECT_EQ(found("   ", 3), (std::vector<std::string>{"m4", "m3", "m2"}));
    EXPECT_EQ(found("", 50).size(), 6u);
}

TEST_F(Conversations, ThreeCharactersSearchTheTrigramTableShorterOnesTheMessages) {
    save(conversation("a", 1, {msg("x1", "qq \u00E9\u00E9", 1)}));
    save(conversation("b", 2));
    // Take the full-text table out of step with the messages to see which one a query reads.
    sql("DELETE FROM fts_chat_messages");
    // Now the two sources disagree: the messages hold qq for a, and the full-text table holds qqq
    // for b. Whichever conversation is found names the table that was read.
    sql("INSERT INTO fts_chat_messages (msg_id, conv_id, content) VALUES ('y', 'b', 'qqq')");
    EXPECT_EQ(found("qq"), std::vector<std::string>{"a"});
    EXPECT_EQ(found("qqq"), std::vector<std::string>{"b"});
    EXPECT_EQ(found("\u00E9\u00E9"), std::vector<std::string>{"a"});  // two characters, four bytes
    // Quotes inside the phrase are doubled and the whole is quoted, so the text is not read as
    // query syntax.
    EXPECT_EQ(fts_phrase_query("say \"hi\""), "\"say \"\"hi\"\"\"");
    // The backslash, percent and underscore each get a backslash in front; just the outer percent
    // signs still act as wildcards.
    EXPECT_EQ(like_substring_pattern("a\\%_"), "%a\\\\\\%\\_%");
}

TEST_F(Conversations, DeletingRemovesTheMessagesToo) {
    save(conversation("a", 1, {msg("x1", "hello", 1)}));
    ASSERT_TRUE(delete_conversation(pool, "a"));
    // Deleting an id that does not exist counts as success.
    ASSERT_TRUE(delete_conversation(pool, "never"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 0);
    // The full-text table holds its own rows, so it is checked separately; a leftover row would
    // still be found by search.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_chat_messages"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 0);
}

TEST_F(Conversations, OnlyUnpinnedConversationsBeforeTheCutOffHaveExpired) {
    save(conversation("before", 999));
    save(conversation("at", 1000));
    save(conversation("pinned", 1, {}, true));
    // The cut-off itself is not included: 999 has expired, 1000 has not. The pinned conversation
    // is far older and is left out of the count.
    EXPECT_EQ(*count_expired_conversations(pool, 1000), 1);
    EXPECT_EQ(*count_expired_conversations(pool, 1), 0);
    // Ten days minus seven leaves day three, in milliseconds.
    EXPECT_EQ(chat_retention_cutoff(10 * kDayMs, 7), 3 * kDayMs);
    for (std::uint32_t ok : {0u, 7u, 14u, 30u}) EXPECT_EQ(validate_chat_retention_days(ok), ok);
    // The largest 32-bit value must appear in the message as an unsigned number, not as -1.
    for (std::uint32_t bad : {5u, 1u, 365u, 4294967295u}) {
        auto r = validate_chat_retention_days(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "unsupported retention: " + std::to_string(bad) + " days");
    }
}

TEST(ConversationRecords, AreReadOnlyAsExactArrays) {
    // A null error means that the text must be read; otherwise the exact message is compared.
    // Records are positional, so an object with the right fields is refused and so is an array one
    // element too short or too long. Numbers are not converted: "5" and 5.0 both fail as i64, and
    // 9223372036854775808 is one above its maximum.
    struct Case {
        const char* text;
        const char* error;  // null: read
    } messages[] = {
        {R"(["m","user","hi",5,null,null])", nullptr},
        {R"(["m","user","hi",-5,"marker","{}"])", nullptr},
        {R"({"id":"m","role":"user","content":"hi","ts":5,"marker":null,"extra":null})",
         "invalid type: map, expected an array of 6 elements"},
        {R"(["m","user","hi",5,null])", "invalid length 5, expected an array of 6 elements"},
        {R"(["m","user","hi",5,null,null,null])",
         "invalid length 7, expected an array of 6 elements"},
        {R"(["m","user","hi","5",null,null])", "invalid type: string \"5\", expected i64"},
        {R"(["m","user","hi",5.0,null,null])", "invalid type: floating point `5.0`, expected i64"},
        {R"(["m","user","hi",9223372036854775808,null,null])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"(["m","user","hi",5,3,null])", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : messages) {
        auto r = read_stored_chat_message(json::parse(c.text));
        if (!c.error) {
            EXPECT_TRUE(r) << c.text << ": " << r.error().text();
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
    JsonWriter w;
    w.value(StoredChatMessage{"m", "user", "hi", 5, "marker", std::nullopt});
    // A missing value is written as null and keeps its place, which gives the six elements that
    // the reader insists on.
    EXPECT_EQ(*std::move(w).finish(), R"(["m","user","hi",5,"marker",null])");

    auto cursor = read_conversation_cursor(json::parse(R"([true,5,"c"])"));
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->pinned);
    EXPECT_EQ(cursor->updated_at, 5);
    // The number 1 is not taken for true.
    EXPECT_EQ(read_conversation_cursor(json::parse(R"([1,5,"c"])")).error().text(),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_conversation_cursor(json::parse(R"([true,5])")).error().text(),
              "invalid length 2, expected an array of 3 elements");
}

}  // namespace
}  // namespace vellumora::llm
