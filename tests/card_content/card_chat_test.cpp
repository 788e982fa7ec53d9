// The card prompts' own reading of a reply: the marked target of a generated sentence, and the
// sampling temperature that follows the local model.

#include "card_content/card_chat.hpp"

#include <gtest/gtest.h>

#include "llm/config.hpp"
#include "llm/llm_state.hpp"
#include "support/temp_home.hpp"

namespace vellumora::card_content {
namespace {

TEST(ParseMarkedSentence, SplitsTheMarkedStretch) {
    struct Case {
        std::string_view text;
        std::string_view plain;
        std::optional<std::string> marked;
    };
    const Case cases[] = {
        {"She [[delved]] into   the archives.", "She delved into the archives.", "delved"},
        {"  [[ gave up ]] smoking\n", "gave up smoking", "gave up"},
        {"[[two]] marks [[here]]", "two marks here", std::nullopt},
        {"closing ]] before [[ opening", "closing before opening", std::nullopt},
        {"blank [[  ]] mark", "blank mark", std::nullopt},
        // The mark keeps its double space, the sentence does not: no mark.
        {"a [[big  dog]] barks", "a big dog barks", std::nullopt},
        {"no marks at all", "no marks at all", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = parse_marked_sentence(c.text);
        EXPECT_EQ(out.text, c.plain) << c.text;
        EXPECT_EQ(out.marked, c.marked) << c.text;
    }
}

class CardTemperature : public testing::TempHomeTest {};

TEST_F(CardTemperature, FollowsTheLocalModelFileName) {
    llm::LlmState state;
    const llm::ModelsFolder models{home() / "models"};
    EXPECT_FLOAT_EQ(card_llm_temperature(state, models), 0.6f);  // no model file anywhere
    state.selected_model = "/models/Nous-HERMES-3.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state, models), 0.8f);
    state.selected_model = "/models/Qwen2.5-7B.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state, models), 0.6f);
    // Only the file's name counts, not the folders above it.
    state.selected_model = "/qwen/llama-3.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state, models), 0.7f);
}

}  // namespace
}  // namespace vellumora::card_content
