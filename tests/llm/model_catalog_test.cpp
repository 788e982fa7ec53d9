// The cloud model catalogue: lookups through case, aliases and dates, guessed capabilities, the
// chat-model filter and the model list the settings show.

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "llm/model_catalog.hpp"

namespace vellumora::llm {
namespace {

// Gives the labels in row order, so one comparison checks content and order together and a failure
// prints both lists.
std::vector<std::string> labels(const std::vector<CatalogModel>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.label);
    return out;
}

std::vector<std::string> ids(const std::vector<CatalogModel>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// Three lookups of increasing tolerance: exact through case and aliases, then with a date suffix
// dropped, then canonical_model_id, which answers with a string even for an unknown id.
TEST(ModelCatalog, LookupsThroughCaseAliasesAndDates) {
    // Asserted first because the next line dereferences the pointer.
    ASSERT_NE(find_catalog_model(ProviderKind::Grok, "GROK-4.6-LATEST"), nullptr);
    EXPECT_EQ(find_catalog_model(ProviderKind::Grok, "GROK-4.6-LATEST")->id, "grok-4.6");
    EXPECT_EQ(find_catalog_model(ProviderKind::OpenRouter, "gpt-4o"), nullptr);
    EXPECT_EQ(find_catalog_model_dated(ProviderKind::OpenAi, "gpt-4.1-2025-04-14")->id, "gpt-4.1");
    EXPECT_EQ(find_catalog_model_dated(ProviderKind::OpenAi, "gpt-4.1-20250414")->id, "gpt-4.1");
    // A month of one digit is not a date, so nothing is stripped and the whole id is looked up and
    // missed.
    EXPECT_EQ(find_catalog_model_dated(ProviderKind::OpenAi, "gpt-4.1-2025-4-14"), nullptr);
    // A date with no model name before it is refused, since stripping it would leave an empty id.
    EXPECT_FALSE(strip_compact_date("-20251001"));
    EXPECT_FALSE(strip_dashed_date("2025-04-14"));
    EXPECT_EQ(model_date_suffix("x-2025-02-01"), "2025-02-01");
    EXPECT_EQ(model_date_suffix("x-20250201"), "20250201");
    EXPECT_EQ(model_date_suffix("x"), "");
    EXPECT_EQ(canonical_model_id(ProviderKind::Anthropic, "claude-haiku-4-5-20251001"), "claude-haiku-4-5");
    // An alias is replaced by the id of its catalogue row, while an unknown id, as in the next
    // check, comes back unchanged.
    EXPECT_EQ(canonical_model_id(ProviderKind::OpenAi, "gpt-5.6"), "gpt-5.6-sol");
    EXPECT_EQ(canonical_model_id(ProviderKind::OpenAi, "my-model"), "my-model");
}

TEST(ModelCatalog, CapabilitiesAndTheirChecks) {
    EXPECT_TRUE(guess_model_capabilities("Claude-3-Opus").reasoning);
    // The hint is found with a digit straight after it, so a guess does not need "pro" to end the
    // name.
    EXPECT_TRUE(guess_model_capabilities("pro1").reasoning);
    EXPECT_FALSE(guess_model_capabilities("gpt-4o-mini").reasoning);
    EXPECT_TRUE(check_model_capability(ProviderKind::Local, "x", RequiredCapability::StructuredOutput));
    // A model that is not in the catalogue passes the check here, so an unlisted id does not block
    // a request for tools.
    EXPECT_TRUE(check_model_capability(ProviderKind::OpenRouter, "vendor/model", RequiredCapability::ToolCalling));
    EXPECT_TRUE(check_request_capabilities(ProviderKind::OpenAi, "gpt-4.1", true, true));
    for (const std::string id : {"text-embedding-3-large", "gpt-4o-audio-preview", "tts-1", "omni-moderation-latest",
                                 "dall-e-3", "whisper-1"}) {
        EXPECT_FALSE(is_chat_model(id)) << id;
    }
    EXPECT_TRUE(is_chat_model("gpt-4o"));
}

TEST(ModelCatalog, ListWithoutTheProvidersOwnList) {
    // Without a fetched list the rows come from the catalogue. The whole vector is compared, so
    // moving a catalogue row can break this test as well as renaming one.
    EXPECT_EQ(labels(build_model_list(ProviderKind::OpenAi, std::nullopt)),
              (std::vector<std::string>{"GPT-5.6 Sol", "GPT-5.6 Terra", "GPT-4.1", "GPT-4.1 mini", "GPT-5.4",
                                        "GPT-5.6 Luna", "GPT-4o", "GPT-5"}));
    EXPECT_EQ(build_model_list(ProviderKind::Anthropic, std::nullopt).size(), 6u);
    EXPECT_TRUE(build_model_list(ProviderKind::OpenRouter, std::nullopt).empty());
    EXPECT_TRUE(build_model_list(ProviderKind::Local, std::nullopt).empty());
}

TEST(ModelCatalog, ListFromTheProvidersOwnList) {
    using E = std::vector<ModelEntry>;
    // Each case gives the fetched entries and the ids expected after filtering, merging and
    // ordering. In the second, two dates of "x" become one row that keeps the newer date. In the
    // last, "gpt-5.6" and "GPT-5.6-SOL" both lead to "gpt-5.6-sol", which leaves one row ahead of
    // the unknown "zeta".
    const struct {
        ProviderKind kind;
        E fetched;
        std::vector<std::string> ids;
    } cases[] = {
        {ProviderKind::OpenAi, E{{"gpt-4.1-2025-04-14", {}}, {"gpt-4.1", {}}}, {"gpt-4.1"}},
        {ProviderKind::OpenRouter, E{{"x-2024-01-01", {}}, {"x-2025-02-01", {}}}, {"x-2025-02-01"}},
        {ProviderKind::OpenAi, E{{"text-embedding-3-small", {}}, {"tts-1", {}}}, {}},
        // A "-latest" alias goes when its model came too, and stays alone.
        {ProviderKind::OpenRouter, E{{"grok-4.6-latest", {}}, {"grok-4.6", {}}}, {"grok-4.6"}},
        {ProviderKind::OpenRouter, E{{"grok-4.6-latest", {}}}, {"grok-4.6-latest"}},
        {ProviderKind::OpenAi, E{{"gpt-5.6", {}}, {"GPT-5.6-SOL", {}}, {"zeta", {}}}, {"gpt-5.6-sol", "zeta"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(build_model_list(c.kind, c.fetched)), c.ids) << (c.fetched.empty() ? "" : c.fetched[0].id);
    }
    // A label of blanks counts as missing, so "b-model" is shown by its id. "Alpha" comes first
    // although it was fetched second: rows are ordered by label and not by arrival.
    const auto rows = build_model_list(ProviderKind::OpenRouter,
                                       E{{"b-model", "   "}, {"a-model", "Alpha"}, {"gpt-5", {}}});
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Alpha", "b-model", "gpt-5"}));
    // Row 2 is "gpt-5", whose reasoning flag is set although the fetched entry said nothing of it.
    EXPECT_TRUE(rows[2].capabilities.reasoning);
    EXPECT_FALSE(rows[0].context_window);
}

TEST(ModelCatalog, RowsAreWrittenWithTheirContextWindowOnlyWhenKnown) {
    JsonWriter w;
    // The initialisers are positional. The second row's capabilities turn vision off and reasoning
    // on, the reverse of the defaults in the first row, so two swapped fields would show in the
    // output.
    w.value(std::vector<CatalogModel>{
        {"a", "A", ModelStatus::Legacy, ModelCapabilities{}, std::nullopt},
        {"b", "B", ModelStatus::Recommended, ModelCapabilities{true, false, true, true, true, true}, 5}});
    // The text is compared byte for byte, so key order counts. A missing context window leaves its
    // key out altogether and is not written as null.
    EXPECT_EQ(*std::move(w).finish(),
              R"([{"id":"a","label":"A","status":"legacy","capabilities":{"text_generation":true,"vision":true,)"
              R"("structured_output":true,"tool_calling":true,"streaming":true,"reasoning":false}},)"
              R"({"id":"b","label":"B","status":"recommended","capabilities":{"text_generation":true,"vision":false,)"
              R"("structured_output":true,"tool_calling":true,"streaming":true,"reasoning":true},"context_window":5}])");
}

}  // namespace
}  // namespace vellumora::llm
