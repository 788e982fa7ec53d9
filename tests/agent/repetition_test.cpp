// The repetition inspector of the tool-call guard, and how the guard's findings combine.

#include "agent/repetition.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

// Calls match by tool name and by argument text as written: one added space in the JSON makes a
// different call, and the same arguments given to fetch do not count against search.
TEST(RepetitionInspector, DeniesTheThirdIdenticalCallOfATurn) {
    const RepetitionInspector inspector;
    EXPECT_EQ(inspector.name(), "repetition");
    const ToolCall call{"search", R"({"q":"x"})"};
    struct Case {
        std::vector<ToolCall> earlier;
        bool denied;
    };
    // The inspected call is not among `earlier`, so two equal entries there make it the third.
    const Case cases[] = {
        {{}, false},
        {{call}, false},
        {{call, call}, true},
        {{call, call, call, call, call}, true},
        {{call, {"search", R"({ "q":"x"})"}}, false},
        {{{"fetch", call.arguments}, {"fetch", call.arguments}}, false},
    };
    for (const auto& c : cases) {
        const auto v = inspector.inspect({call, c.earlier});
        EXPECT_EQ(v.kind == GuardVerdict::Kind::Deny, c.denied) << c.earlier.size();
        // Both denied rows expect the same sentence, so it says 2 times even after five earlier
        // calls.
        if (c.denied) {
            // Stops the test here if there is no reason, since reading the first of an empty list
            // is undefined.
            ASSERT_EQ(v.reasons.size(), 1u);
            EXPECT_EQ(v.reasons[0],
                      "You have already called search with these exact arguments 2 times in this "
                      "turn. Calling it again cannot return anything different. Change the "
                      "arguments, use a different tool, or tell the user what you found and what "
                      "is blocking you.");
        }
    }
}

TEST(GuardFindings, FirstDenyWinsThenApprovalsThenAllow) {
    using K = GuardVerdict::Kind;
    EXPECT_EQ(combine_findings({}).kind, K::Allow);
    // Reasons of several approvals are joined in the order of the findings; the allow between them
    // adds none.
    const auto asked =
        combine_findings({GuardVerdict::require_approval({"a"}), GuardVerdict::allow(),
                          GuardVerdict::require_approval({"b"})});
    EXPECT_EQ(asked.kind, K::RequireApproval);
    EXPECT_EQ(asked.reasons, (std::vector<std::string>{"a", "b"}));
    // A deny wins even after an approval, and its reason stands alone: "a" and "second" are
    // dropped.
    const auto denied =
        combine_findings({GuardVerdict::require_approval({"a"}), GuardVerdict::deny("first"),
                          GuardVerdict::deny("second")});
    EXPECT_EQ(denied.kind, K::Deny);
    EXPECT_EQ(denied.reasons, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace vellumora::agent
