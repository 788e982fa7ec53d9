// Where the area's files live, which local model file is the default, and which provider is
// active: the selection file's reading, writing and resolution with the keys in the store.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "llm/config.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora::testing {
namespace {

using llm::ActiveSelection;
using llm::ProviderKind;

// Adds an in-memory key store to the folders and helpers of LlmTest. GoogleTest builds a new
// fixture object for each test, so keys and a failure set in one test do not reach the next.
class Selection : public LlmTest {
  protected:
    platform::MemoryCredentialStore store;
};

// The files are added one at a time and each must change the answer or leave it alone as the
// search order says, so the steps depend on those before them.
TEST_F(Selection, DefaultModelFollowsTheSearchOrder) {
    const auto data_models = dir->path() / "data-models";
    const llm::ModelsFolder data{data_models};
    EXPECT_FALSE(llm::default_model_path(data));
    // The data folder comes first and the shared models folder second; both the search for the
    // default file and the fallback are checked against this pair.
    EXPECT_EQ(llm::model_search_dirs(data),
              (std::vector<std::filesystem::path>{data_models, models()}));

    // No default file: the first ".gguf" entry of both folders by path; "GGUF" is not one.
    write_file(models() / "b.gguf", "m");
    // By name this would come before b.gguf, so it would win if the extension were compared
    // without regard to case.
    write_file(data_models / "a.GGUF", "m");
    EXPECT_EQ(llm::default_model_path(data), (models() / "b.gguf").string());
    write_file(data_models / "c.gguf", "m");
    // c.gguf wins although b.gguf sorts earlier by file name, because the whole path is what
    // counts.
    EXPECT_EQ(llm::default_model_path(data), (data_models / "c.gguf").string());
    // The default file wins, in the first folder that has it.
    write_file(models() / llm::kDefaultModelFile, "m");
    // The default file sits in the second folder and still beats c.gguf in the first: both folders
    // are searched for it before any other model is considered.
    EXPECT_EQ(llm::default_model_path(data), (models() / llm::kDefaultModelFile).string());
    write_file(data_models / llm::kDefaultModelFile, "m");
    EXPECT_EQ(llm::default_model_path(data), (data_models / llm::kDefaultModelFile).string());

    // One folder when both are the same.
    EXPECT_EQ(llm::model_search_dirs(folder()).size(), 1u);
}

TEST_F(Selection, SavedModelChoiceIsTrimmedAndMustExist) {
    const auto file = models() / "mine.gguf";
    write_file(file, "m");
    // The file holds one path. Space around it is cut off, a file of nothing but white space means
    // no choice, and a path to a model that is gone is ignored rather than returned.
    const struct {
        std::string content;
        std::optional<std::string> expected;
    } cases[] = {
        {"  " + file.string() + "\n", file.string()},
        {" \t\n", std::nullopt},
        {(models() / "gone.gguf").string(), std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(config() / "selected_model.txt", c.content);
        EXPECT_EQ(llm::read_selected_model(), c.expected) << c.content;
    }
    // A missing choice file gives the same empty answer as a blank one, not an error.
    std::filesystem::remove(config() / "selected_model.txt");
    EXPECT_FALSE(llm::read_selected_model());
}

TEST_F(Selection, SelectionFileRoundTripsInItsIndentedForm) {
    ASSERT_TRUE(
        llm::write_active_selection(ActiveSelection{"openai", "gpt-4.1-mini", std::nullopt}));
    // The exact text fixes the format on disk: two spaces of indentation, the fields in this
    // order, an unset base URL written as null, and no newline at the end.
    const std::string text = read_file(config() / "active_provider.json");
    EXPECT_EQ(text,
              "{\n  \"provider\": \"openai\",\n  \"model_id\": \"gpt-4.1-mini\",\n  \"base_url\": "
              "null\n}");
    const auto back = llm::read_active_selection();
    EXPECT_EQ(back.provider, "openai");
    EXPECT_EQ(back.model_id, "gpt-4.1-mini");
    EXPECT_FALSE(back.base_url);
    // No temporary file is left beside it.
    std::size_t files = 0;
    // Counting the entries of the folder also catches a leftover whose name the test does not
    // know.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(config())) ++files;
    EXPECT_EQ(files, 1u);
}

// A settings file that cannot be written is named in the error, which keeps the system's reason.
TEST_F(Selection, AFailedWriteNamesTheSettingsFile) {
    const auto file = config() / "active_provider.json";
    std::filesystem::create_directories(file);  // a folder where the file goes: the rename fails
    const auto written =
        llm::write_active_selection(ActiveSelection{"openai", std::nullopt, std::nullopt});
    ASSERT_FALSE(written);
    // The message names the settings file itself and not the temporary one being renamed onto it.
    // Its ending is the system's own text for EISDIR.
    EXPECT_EQ(written.error().text(), "write " + file.string() + ": Is a directory");
}

TEST_F(Selection, UnreadableSelectionFilesMeanTheLocalProvider) {
    // In order: empty, cut off, no provider, the provider given twice, a provider that is not a
    // string, and extra data after a complete object. Each falls back to the local provider as a
    // whole, so the "x" of the third text is not kept as a model id either.
    for (const std::string text :
         {"", "{", R"({"model_id":"x"})", R"({"provider":"openai","provider":"grok"})",
          R"({"provider":5})", R"({"provider":"openai"} [])"}) {
        write_file(config() / "active_provider.json", text);
        const auto s = llm::read_active_selection();
        EXPECT_EQ(s.provider, "local") << text;
        EXPECT_FALSE(s.model_id) << text;
    }
    // The parser itself reports what the reader above swallows. Column 17 is the closing brace,
    // the point where it is certain that the field will not come.
    auto missing = llm::parse_active_selection(R"({"model_id": "x"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing field `provider` at line 1 column 17");
    auto empty_array = llm::parse_active_selection("[]");
    ASSERT_FALSE(empty_array);
    EXPECT_EQ(
        empty_array.error().text(),
        "invalid length 0, expected struct ActiveSelection with 3 elements at line 1 column 2");
    // An array is read by position, provider first. One element of the three is enough, since the
    // other two are optional, while the empty array above lacks the provider and is refused.
    auto short_array = llm::parse_active_selection(R"(["grok"])");
    ASSERT_TRUE(short_array) << short_array.error().text();
    EXPECT_EQ(short_array->provider, "grok");
}

TEST_F(Selection, ResolvesTheLocalKindWithoutKeyOrServer) {
    // The program's own port, whatever port this test run gave the local server.
    ScopedEnv program_port("VELLUMORA_LOCAL_SERVER_PORT", std::nullopt);
    auto p = llm::resolve_active_provider(store, folder());
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->kind, ProviderKind::Local);
    EXPECT_EQ(p->base_url, "http://127.0.0.1:8081/v1");
    // No model file exists yet, so the model falls back to the plain name "local" and resolving
    // still succeeds.
    EXPECT_EQ(p->model, "local");
    EXPECT_FALSE(p->api_key);

    // The stored model id has no effect; the model file does.
    write_file(models() / "x.gguf", "m");
    // The arguments are provider, model id and base URL. A base URL of blanks counts as unset, so
    // the local address stays the same.
    select("local", "gpt-4o", "   ");
    p = llm::resolve_active_provider(store, folder());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->model, (models() / "x.gguf").string());
    EXPECT_EQ(p->base_url, "http://127.0.0.1:8081/v1");
}

TEST_F(Selection, CloudResolutionChecksTheKeyBeforeTheModel) {
    // The rows follow the order of the checks. A provider name in the wrong case is unknown even
    // with a key and a model; the second row lacks both key and model and the error names the key.
    // Blank keys and blank models count as missing.
    const struct {
        std::string provider;
        std::optional<std::string> model;
        std::optional<std::string> key;
        std::string error;
    } cases[] = {
        {"OpenAI", "gpt-4o", "k", "unknown provider: OpenAI"},
        {"anthropic", std::nullopt, std::nullopt,
         "No API key set for anthropic. Add it in Settings \u2192 AI Providers."},
        {"anthropic", std::nullopt, "  ",
         "No API key set for anthropic. Add it in Settings \u2192 AI Providers."},
        {"anthropic", std::nullopt, "sk-1", "No model selected for anthropic."},
        {"grok", " ", "sk-1", "No model selected for grok."},
    };
    // Keys left by the row before are removed first. The results are dropped because there may be
    // nothing to erase, as in the first round.
    for (const auto& c : cases) {
        (void)store.erase("provider_key_anthropic");
        (void)store.erase("provider_key_grok");
        if (c.key) {
            ASSERT_TRUE(store.write("provider_key_" + c.provider, *c.key));
        }
        select(c.provider, c.model, std::nullopt);
        auto p = llm::resolve_active_provider(store, folder());
        ASSERT_FALSE(p) << c.provider;
        EXPECT_EQ(p.error().text(), c.error);
    }
    // A store that fails must be reported as such. Treating it as a missing key would ask the user
    // to enter one that may well be there.
    store.set_failure("locked");
    select("gemini", "gemini-3.7-flash", std::nullopt);
    EXPECT_EQ(llm::resolve_active_provider(store, folder()).error().text(), "keyring get: locked");
}

TEST_F(Selection, CloudResolutionKeepsStoredTextsAsTheyAre) {
    ASSERT_TRUE(store.write("provider_key_openrouter", "sk-or"));
    // Blanks only matter when deciding whether a value is missing. Once it is accepted, the model
    // and the base URL are passed on with their spaces and the trailing slash.
    select("openrouter", " vendor/model ", " https://proxy.example/api/ ");
    auto p = llm::resolve_active_provider(store, folder());
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->kind, ProviderKind::OpenRouter);
    EXPECT_EQ(p->model, " vendor/model ");
    EXPECT_EQ(p->base_url, " https://proxy.example/api/ ");
    EXPECT_EQ(p->api_key, "sk-or");

    // Without a stored base URL the address comes from the endpoints set below. The key written at
    // the top is still needed, since resolution fails without one.
    select("openrouter", "m", std::nullopt);
    llm::Endpoints e;
    e.openrouter = "http://fake/api/v1";
    llm::set_endpoints(e);
    EXPECT_EQ(llm::resolve_active_provider(store, folder())->base_url, "http://fake/api/v1");
}

}  // namespace
}  // namespace vellumora::testing
