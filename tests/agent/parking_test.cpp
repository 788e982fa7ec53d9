// Parked tool results and the round operations over them: previews and cut notices, windows and
// line filters, the 200,000-character keep, compaction, the notes and the token estimate.

#include "agent/parking.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/round_budget.hpp"

namespace vellumora::agent {
namespace {

using nlohmann::json;

// `n` counts pieces, not bytes: a two-byte character repeated 6000 times gives 12,000 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// Parking starts above 500 characters: 500 come back without being stored, 501 are stored even
// though the preview shows them whole. Ids are handed out only to stored results, so the call
// "c1", not "c0", becomes r1.
TEST(Parking, PreviewsAndCutNotices) {
    ParkedResults store;
    EXPECT_EQ(store.park_tool_result("t", "c0", std::string(500, 'a'), 6000),
              std::string(500, 'a'));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.park_tool_result("t", "c1", std::string(501, 'a'), 6000),
              std::string(501, 'a'));
    EXPECT_EQ(store.size(), 1u);  // parked all the same, as r1

    const std::string six = std::string(6001, 'b');
    EXPECT_EQ(store.park_tool_result("web_fetch", "c2", six, preview_limit_for("web_fetch")),
              std::string(6000, 'b') +
                  "\n[Cut at 6000 of 6001 characters. The remaining 1 are held as result id "
                  "\"r2\" \u2014 call read_tool_result with id \"r2\" to read on, or pass "
                  "`contains` to search it.]");
    // The limit for web_crawl is larger, so the same 6001 characters come back without a notice.
    // They are still parked, as r3, which is why the next result is r4.
    EXPECT_EQ(store.park_tool_result("web_crawl", "c3", six, preview_limit_for("web_crawl")), six);

    // Multi-byte characters count as one each; the preview never splits one.
    const std::string huge = repeat("\u00e9", 250'000);
    // The count of what remains is taken from the full length, 250000 - 6000 = 244000, although
    // only 194000 of those characters can still be read. The last sentence of the notice makes up
    // for that difference.
    const std::string shown = store.park_tool_result("bash", "c4", huge, 6000);
    EXPECT_TRUE(shown.starts_with(repeat("\u00e9", 6000) + "\n[Cut at 6000 of 250000"));
    EXPECT_TRUE(shown.ends_with(
        "The remaining 244000 are held as result id \"r4\" \u2014 call read_tool_result with id "
        "\"r4\" to read on, or pass `contains` to search it. Only the first 200000 characters "
        "were kept, so the very end of this result is not retrievable.]"));
    // A full window from 198000 would reach 204000, but the kept text ends at 200000, so 2000
    // characters come back and the closing line says the rest is gone.
    auto tail = store.read_parked_result("r4", 198'000, std::nullopt);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, "[Result \"r4\", characters 198000\u2013200000 of 250000.]\n" +
                         repeat("\u00e9", 2000) +
                         "\n[End of what was kept. The result was 250000 characters; everything "
                         "past 200000 was dropped and cannot be retrieved.]");
    // An offset exactly at the end of the kept text is not an error: the call succeeds with an
    // explanation in place of a window.
    EXPECT_EQ(*store.read_parked_result("r4", 200'000, std::nullopt),
              "[Result \"r4\" has no more retrievable text: it was 250000 characters and only the "
              "first 200000 were kept.]");
}

TEST(Parking, ReadingWindowsAndLines) {
    ParkedResults store;
    std::string text;
    // Cycling through the alphabet makes a window that is off by one visible, which a run of one
    // letter would hide. Character 6000 is 'u', since 6000 = 230 * 26 + 20.
    for (int i = 0; i < 10'000; ++i) text += static_cast<char>('a' + i % 26);
    (void)store.park_tool_result("t", "c1", text, 6000);
    // Without an offset, reading goes on at 6000, where the preview stopped, so the model can
    // follow the cut notice by passing the id alone.
    EXPECT_EQ(*read_tool_result(store, json{{"id", "r1"}}),
              "[Result \"r1\", characters 6000\u201310000 of 10000.]\n" + text.substr(6000) +
                  "\n[End of result \"r1\".]");
    // Offsets that are not whole non-negative numbers are ignored, as is an empty filter.
    for (const json& offset : {json(-5), json(12.5), json("0")}) {
        // Ignoring a bad offset means falling back to the default of 6000, not to 0. Comparing
        // with the plain call pins exactly that.
        EXPECT_EQ(
            *read_tool_result(store, json{{"id", "r1"}, {"offset", offset}, {"contains", ""}}),
            *read_tool_result(store, json{{"id", "r1"}}))
            << offset;
    }
    // Zero is a valid offset and must not be mistaken for an absent one. The window covers 6000
    // characters, leaving 10000 - 6000 = 4000, and the notice names the next offset.
    EXPECT_EQ(*read_tool_result(store, json{{"id", "r1"}, {"offset", 0}}),
              "[Result \"r1\", characters 0\u20136000 of 10000.]\n" + text.substr(0, 6000) +
                  "\n[4000 characters left \u2014 call read_tool_result with id \"r1\" and "
                  "offset 6000.]");

    std::string lines;
    // Odd lines differ from even ones in case, in surrounding blanks and in their CRLF ending. All
    // 75 must match "Error", and the listing must show them trimmed, without the carriage return.
    for (int i = 1; i <= 75; ++i) lines += (i % 2 ? "  an ERROR here  \r\n" : "an error\n");
    // The last line has no newline and does not match, so the count stays at 75. With 60 lines
    // listed, 15 are reported as not shown.
    lines += std::string(600, 'x');
    (void)store.park_tool_result("t", "c2", lines, 6000);
    const auto found = read_tool_result(store, json{{"id", "r2"}, {"contains", "Error"}});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->starts_with(
        "[Result \"r2\": 75 lines contain \"Error\". Showing the first 60; 15 further matches are "
        "not listed.]\n1: an ERROR here\n2: an error\n"));
    EXPECT_TRUE(found->ends_with("\n60: an error"));
    // A filter that matches nothing is an answer, not an error.
    EXPECT_TRUE(read_tool_result(store, json{{"id", "r2"}, {"contains", "nope"}})
                    ->starts_with("[Result \"r2\": no line contains \"nope\"."));

    // r1 and r2 are taken, so these ten become r3 to r12 and r13 is the first unknown id. They
    // share an empty call id and still get separate results.
    for (int i = 3; i <= 12; ++i)
        (void)store.park_tool_result("t", "", std::string(501, 'z'), 6000);
    auto missing = read_tool_result(store, json{{"id", "r13"}});
    ASSERT_FALSE(missing);
    // The ids are listed in string order, which puts r10 before r2.
    EXPECT_EQ(missing.error().text(),
              "No result with id \"r13\". Parked in this turn: r1, r10, r11, r12, r2, r3, r4, r5, "
              "r6, r7, r8, r9. Ids are valid only within the current turn.");
    // Null arguments, an id of the wrong type and an empty id all get this refusal instead of the
    // unknown-id message.
    for (const json& args : {json(nullptr), json{{"id", 5}}, json{{"id", ""}}}) {
        EXPECT_EQ(read_tool_result(store, args).error().text(),
                  "missing id \u2014 pass the result id named in the cut notice.");
    }
}

TEST(Parking, ResultsPastTheCapAreCutFirst) {
    // U+4E00 takes three bytes in UTF-8, so a kept size of three times the cap shows that the cap
    // counts characters. It also shows that the ten extra ones are dropped without any notice
    // being added.
    const std::string big = repeat("\u4e00", kMaxResultChars + 10);
    const std::string capped = cap_result_text(big);
    EXPECT_EQ(capped.size(), kMaxResultChars * 3);
    EXPECT_EQ(cap_result_text("short"), "short");
}

TEST(RoundBudget, CompactionKeepsTheNewestThree) {
    // The system message takes index 0, so the web_fetch results sit at 1 to 4 and the failed call
    // at 5. The failed call counts as one of the newest three, which leaves only 1 and 2 open to
    // replacement.
    ParkedResults store;
    std::vector<llm::WireMessage> messages = {{"system", "s", std::nullopt, std::nullopt}};
    for (int i = 1; i <= 4; ++i) {
        const std::string id = "c" + std::to_string(i);
        // 4000 characters fit the preview, so each message carries its whole text while the store
        // keeps a copy to read back later. The message holds the call id the result was parked
        // under, and the notice for "c1" names r1.
        messages.push_back({"tool",
                            store.park_tool_result("web_fetch", id, std::string(4000, 'q'), 6000),
                            std::nullopt, id});
    }
    messages.push_back({"tool", "Error: failed", std::nullopt, "c5"});
    // The estimate each tool message keeps is the one made afresh of its text, replaced or not.
    auto estimates_hold = [&] {
        // A failing ASSERT only leaves this lambda, not the test. The 4 is a fixed cost per
        // message on top of the estimate for its text.
        for (const auto& m : messages) {
            if (m.role != "tool") continue;
            ASSERT_TRUE(m.token_estimate) << *m.content;
            EXPECT_EQ(*m.token_estimate, 4 + estimate_tokens(*m.content)) << *m.content;
        }
    };
    // 4 x (4 + 1000) + (4 + 4) is over 3,100; replacing the oldest is enough.
    EXPECT_EQ(compact_tool_results(messages, store, 3100, 3), 1u);
    estimates_hold();
    EXPECT_EQ(*messages[1].content,
              "[An earlier web_fetch result, 4000 characters, was moved out of the conversation "
              "to make room. It is not lost \u2014 call read_tool_result with id \"r1\" and offset "
              "0 to read it from the start, or pass `contains` to search it.]");
    EXPECT_EQ(messages[2].content->size(), 4000u);
    // The total already fits, so a second call with the same budget changes nothing.
    EXPECT_EQ(compact_tool_results(messages, store, 3100, 3), 0u);
    // A smaller budget takes the other candidate; the newest three stay although still over it.
    EXPECT_EQ(compact_tool_results(messages, store, 100, 3), 1u);
    estimates_hold();
    EXPECT_EQ(messages[3].content->size(), 4000u);
    // Both candidates are notices by now, and a notice is not replaced again. The call returns 0
    // although the total is still far above 100.
    EXPECT_EQ(compact_tool_results(messages, store, 100, 3), 0u);
    estimates_hold();
}

TEST(RoundBudget, NotesSummariesAndEstimates) {
    // Plain ASCII counts four characters to a token, rounded up, so five make 2. Hangul and
    // Chinese characters count one each, and the mixed text gives 3 for the ideographs plus 2 for
    // the five ASCII characters including the space.
    EXPECT_EQ(estimate_tokens("abcde"), 2u);
    EXPECT_EQ(estimate_tokens("\ud55c\uad6d\uc5b4"), 3u);
    EXPECT_EQ(estimate_tokens("\u4e00\u4e01\u4e02 abcd"), 5u);

    // A reply of blanks alone is replaced by the note, with no leading whitespace left. The reason
    // is compared with its case, so "Length" adds nothing.
    EXPECT_EQ(append_length_cutoff_note("   ", "length"),
              "[This reply was cut off at the length limit. If it said it was about to do "
              "something, that step did not run \u2014 ask again and it will be attempted in "
              "smaller pieces.]");
    EXPECT_EQ(append_length_cutoff_note("hi", "Length"), "hi");

    // The repeated tool is deliberately not adjacent: the summary groups by name, lists names by
    // first appearance and gives a count only above one.
    std::vector<ToolLogEntry> log;
    for (const char* t : {"web_search", "web_fetch", "web_search", "bash", "web_search"}) {
        log.push_back({t, "{}", "", true});
    }
    EXPECT_EQ(tool_run_summary(log), "web_search x3, web_fetch, bash");
    EXPECT_EQ(tool_run_summary({}), "none");

    // With no rounds run, the provider's error stands alone. After two rounds, text already
    // written turns the failure into an answer with a note, while without such text it stays an
    // error that names the tools run.
    EXPECT_EQ(provider_failure_outcome("E", 0, "", {}, true).error().text(), "E");
    EXPECT_EQ(provider_failure_outcome("E", 2, "so far", log, true)->answer,
              "so far\n\n[The provider failed after 2 tool rounds, so this turn stopped early: E "
              "The steps that did run are listed above.]");
    EXPECT_EQ(provider_failure_outcome("E", 2, "", log, false).error().text(),
              "E Tools run before it failed: web_search x3, web_fetch, bash");

    std::vector<llm::WireMessage> none = {{"user", "u", std::nullopt, std::nullopt}};
    apply_round_budget_notice(none, "", 12, 16);
    // A notice could arrive as a new message or as text added to the last one. The size check
    // catches the first and the content check the second.
    EXPECT_EQ(none.size(), 1u);
    EXPECT_EQ(*none[0].content, "u");
}

}  // namespace
}  // namespace vellumora::agent
