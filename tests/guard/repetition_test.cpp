// The repetition inspector of the tool-call guard.

#include "guard/repetition.hpp"

#include <gtest/gtest.h>

namespace vellumora::guard {
namespace {

// The current call is not part of the history: two matching earlier entries make it the third, and
// one is still let through.
TEST(RepetitionInspector, DeniesTheThirdIdenticalCallOfATurn) {
    const RepetitionInspector inspector;
    EXPECT_EQ(inspector.name(), "repetition");
    const std::string args = R"({"q":"x"})";
    // The entry holds an error text, so repeats of a call that failed count too.
    const ToolLogEntry same{"search", args, "Error: failed", false};
    struct Case {
        std::vector<ToolLogEntry> earlier;
        bool denied;
    };
    // Tool and arguments must both match. Arguments are compared as text: one extra space in `{
    // "q":"x"}` makes a different call, though the JSON means the same.
    const Case cases[] = {
        {{}, false},
        {{same}, false},
        {{same, same}, true},
        {{same, same, same, same, same}, true},
        {{same, {"search", R"({ "q":"x"})", "", true}}, false},
        {{{"fetch", args, "", true}, {"fetch", args, "", true}}, false},
    };
    for (const auto& c : cases) {
        GuardedCall call;
        call.tool = "search";
        call.input = args;
        call.history = c.earlier;
        const auto v = inspector.inspect(call);
        // Rows that are not denied only rule out `Deny`; they don't pin which other kind comes
        // back.
        EXPECT_EQ(v.kind == GuardVerdict::Kind::Deny, c.denied) << c.earlier.size();
        if (c.denied) {
            // Asserted first, because the next check indexes `reasons[0]`.
            ASSERT_EQ(v.reasons.size(), 1u);
            EXPECT_EQ(v.reasons[0],
                      "You have already called search with these exact arguments 2 times in this "
                      "turn. Calling it again cannot return anything different. Change the "
                      "arguments, use a different tool, or tell the user what you found and what "
                      "is blocking you.");
        }
    }
}

}  // namespace
}  // namespace vellumora::guard
