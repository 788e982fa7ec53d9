// The whisper model files: lookups by language and by catalogue id, the learner's choice, the
// setup listing, and downloads from a fake model hub on 127.0.0.1.

#include "speech/whisper_models.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/settings.hpp"
#include "fakes/http_fake.hpp"
#include "llm/config.hpp"
#include "llm/local_catalog.hpp"
#include "llm/model_download.hpp"
#include "speech/generation_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Fixture for the lookups and the listing. models() asks the host's folder afresh on each call
// instead of keeping a path, so it stays right after a test has replaced the host.
class WhisperModels : public SpeechHostTest {
  protected:
    // The downloaded-models folder the area set at start: "models" in the data folder.
    fs::path models() { return models_folder().dir; }
    // A second place where models may lie. The tests below show that a file here counts as
    // downloaded in the listing and can be found as the installed model, but cannot be chosen as
    // the active one.
    fs::path cache_models() { return home() / ".cache" / "com.vellumora.player" / "models"; }
};

// Folder order beats model size: for "fr", base in the models folder wins over large-v3 in
// .cache/whisper. Size decides only within one folder. Files ending in .en.bin never serve "de",
// and that refusal has its own error text, distinct from finding nothing at all.
TEST_F(WhisperModels, FindByLanguageTakesTheFirstFolderThenTheBestName) {
    const struct {
        // folder below home ("models": the downloaded-models folder), file
        std::vector<std::pair<std::string, std::string>> files;
        std::string language;
        std::string expected;  // a path below home (the same "models"), or the error
    } cases[] = {
        {{{"models", "ggml-small.en.bin"}, {"models", "ggml-tiny.en.bin"}},
         "de",
         "multilingual-model-missing: no multilingual Whisper model installed (language: de)"},
        {{{"models", "ggml-small.en.bin"}, {"models", "ggml-tiny.en.bin"}},
         "en",
         "models/ggml-small.en.bin"},
        {{{"models", "ggml-medium.en.bin"}}, "en", "No Whisper model found"},
        {{{"models", "ggml-base.bin"}, {".cache/whisper", "ggml-large-v3.bin"}},
         "fr",
         "models/ggml-base.bin"},
        {{{"whisper.cpp/models", "ggml-large-v3-turbo.bin"},
          {".cache/whisper", "ggml-large-v3-turbo-q5_0.bin"}},
         "en",
         "whisper.cpp/models/ggml-large-v3-turbo.bin"},
        {{{"models", "ggml-small.bin"}, {"models", "ggml-large-v3.bin"}},
         "",
         "models/ggml-large-v3.bin"},
    };
    // The tables write "models" for a folder whose real place depends on the host's data folder;
    // the other names are real paths below home.
    const auto below_home = [&](const std::string& folder) {
        return folder == "models" ? models() : home() / folder;
    };
    for (const auto& c : cases) {
        // Each case must start with no models. Otherwise the small.en file of the second case
        // would still be there in the third, which expects that medium.en alone is not found.
        // Removing "whisper.cpp" takes its "models" subfolder along, and remove_all accepts a
        // folder that does not exist.
        for (const char* f : {"models", "whisper.cpp", ".cache/whisper"})
            fs::remove_all(below_home(f));
        for (const auto& [folder, file] : c.files) add_model(file, below_home(folder));
        auto r = speech::find_whisper_model(models_folder(), c.language);
        // Path and error are folded into one string, so a single expected column covers both
        // outcomes.
        std::string got = r ? fs::path(*r).lexically_relative(home()).string() : r.error().text();
        const std::string models_below_home = models().lexically_relative(home()).string() + "/";
        // Turns the real folder back into the table's short name. The prefix ends in a slash, so a
        // sibling folder whose name merely starts the same way is not shortened; error texts and
        // paths in other folders pass through unchanged.
        if (got.starts_with(models_below_home)) got = "models/" + got.substr(models_below_home.size());
        EXPECT_EQ(got, c.expected) << c.language;
    }
}

TEST_F(WhisperModels, SetupListsTheCatalogueAndTheChoiceNeedsTheModelsFolder) {
    json setup = ok("check_whisper_setup");
    ASSERT_EQ(setup["models"].size(), 8u);
    // The whole object is compared, so an added field or a changed size fails here. Key order does
    // not matter to this comparison. Index 2 is "base", which the later checks rely on.
    EXPECT_EQ(setup["models"][2],
              json::parse(
                  R"({"id":"base","file_name":"ggml-base.bin","size_mb":142,"downloaded":false})"));
    std::vector<std::string> ids;
    for (const auto& m : setup["models"]) {
        ids.push_back(m["id"]);
        EXPECT_FALSE(m["downloaded"]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"tiny.en", "base.en", "base", "small.en", "small",
                                             "medium.en", "medium", "large-v3"}));

    // The same file is first put in the cache folder, where the listing reports it but the choice
    // is refused, and then in the models folder, where the choice succeeds.
    add_model("ggml-base.bin", cache_models());
    EXPECT_TRUE(ok("check_whisper_setup")["models"][2]["downloaded"]);
    EXPECT_EQ(error("set_active_whisper_model", {{"id", "base"}}), "base is not downloaded yet");
    EXPECT_EQ(error("set_active_whisper_model", {{"id", "x"}}), "Unknown model: x");
    // An id that the catalogue knows as another kind of model gets a different error from an id it
    // does not know.
    EXPECT_EQ(error("set_active_whisper_model", {{"id", "kokoro-v1"}}),
              "kokoro-v1 is not a Whisper model");
    add_model("ggml-base.bin");
    EXPECT_TRUE(call("set_active_whisper_model", {{"id", "base"}}).ok);
    // The stored choice is the bare id, without a line end.
    EXPECT_EQ(read_file(home() / ".config" / "vellumora" / "selected_whisper.txt"), "base");
}

// The models folder belongs to the host: a host set up after another one in the same process
// (another home, another data folder) looks in and downloads to its own data folder's "models".
TEST_F(WhisperModels, ALaterHostOfTheProcessUsesItsOwnDataFolder) {
    // Kept by value before the host goes, because data_dir() answers for the new home afterwards.
    const fs::path first = data_dir() / "models";
    // The host is destroyed while its home still exists; only then is the home replaced and a new
    // host started in it. The qualified calls run just the home's part of the fixture.
    host.reset();
    TempHomeTest::TearDown();
    TempHomeTest::SetUp();
    start_host();
    const fs::path second = data_dir() / "models";
    // If both folders were the same, the checks below would pass even with a remembered folder.
    ASSERT_NE(first, second);

    add_model("ggml-base.bin", second);
    EXPECT_TRUE(ok("check_whisper_setup")["models"][2]["downloaded"]);
    EXPECT_TRUE(call("set_active_whisper_model", {{"id", "base"}}).ok);
    auto found = speech::find_whisper_model(models_folder(), "fr");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(fs::path(*found), second / "ggml-base.bin");
}

TEST_F(WhisperModels, TheInstalledModelHonoursAChoiceWhoseFileIsThere) {
    add_model("ggml-tiny.en.bin");
    add_model("ggml-medium.bin", cache_models());
    const std::vector<fs::path> folders{models(), cache_models()};
    // Without a choice the better model wins across folders: medium in the second folder beats
    // tiny.en in the first. This differs from the lookup by language, where the first folder wins.
    EXPECT_EQ(llm::find_installed_whisper_model(folders, std::nullopt), "medium");
    EXPECT_EQ(llm::find_installed_whisper_model(folders, "tiny.en"), "tiny.en");
    // A choice whose file is in none of the folders is passed over, and the answer falls back to
    // the best model present.
    EXPECT_EQ(llm::find_installed_whisper_model(folders, "large-v3"), "medium");
    EXPECT_EQ(llm::find_installed_whisper_model({}, "tiny.en"), std::nullopt);
    // Whitespace around the stored id is trimmed, and a file holding nothing else reads as no
    // choice.
    write_file(llm::selected_whisper_path(), " small \n");
    EXPECT_EQ(llm::read_selected_whisper(), "small");
    write_file(llm::selected_whisper_path(), " \n");
    EXPECT_EQ(llm::read_selected_whisper(), std::nullopt);
}

// Points the downloads at a local fake server through the hub setting. The base SetUp has to run
// first, since the setting is written through the host's database pool.
class WhisperDownload : public WhisperModels {
  protected:
    void SetUp() override {
        WhisperModels::SetUp();
        // The hub's files are small: size bounds only where a test sets them.
        llm::set_catalogue_megabyte(0);
        ASSERT_TRUE(
            db::app_setting_set(pool(), speech::kWhisperHubSetting, hub.base_url() + "/owner/"));
    }
    // The path requested for a file: the setting ends in "/owner/", and the repository part is
    // appended to it.
    std::string path_of(const std::string& file) {
        return "/owner/whisper.cpp/resolve/main/" + file;
    }
    FakeHttpServer hub;
};

TEST_F(WhisperDownload, ProgressWithAndWithoutALength) {
    // A reply sent in chunks announces no length, so the total and the percentage stay 0 while the
    // downloaded amount still grows.
    hub.on("GET", path_of("ggml-tiny.en.bin"),
           Reply{.content_type = "application/octet-stream",
                 .chunks = {std::string(1000, 'a'), std::string(500, 'b')}});
    ASSERT_TRUE(call("download_whisper_model", {{"modelId", "tiny.en"}}).ok);
    EXPECT_EQ(read_file(models() / "ggml-tiny.en.bin"),
              std::string(1000, 'a') + std::string(500, 'b'));
    auto progress = events("whisper-model-download");
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p["total_mb"], 0.0);
        EXPECT_EQ(p["percent"], 0);
    }
    // A megabyte is 1048576 bytes here, so 1500 bytes are about 0.00143.
    EXPECT_DOUBLE_EQ(progress.back()["downloaded_mb"].get<double>(), 1500.0 / 1048576.0);
    // The order of the keys is checked on the raw payload with ordered_json, because plain json
    // sorts its keys and would hide a change.
    EXPECT_EQ(std::vector<std::string>({"downloaded_mb", "total_mb", "percent"}), [&] {
        std::vector<std::string> keys;
        const auto last = nlohmann::ordered_json::parse(host->events().back().payload_json);
        for (auto& [k, v] : last.items()) keys.push_back(k);
        return keys;
    }());

    // 2 << 20 is 2,097,152 bytes, exactly 2.0 of these megabytes, and with a known length the last
    // event reaches 100 percent.
    hub.on("GET", path_of("ggml-base.en.bin"),
           Reply{.body = std::string(2 << 20, 'c'), .content_type = "application/octet-stream"});
    ASSERT_TRUE(call("download_whisper_model", {{"modelId", "base.en"}}).ok);
    const auto last = events("whisper-model-download").back();
    EXPECT_EQ(last["percent"], 100);
    EXPECT_EQ(last["total_mb"], 2.0);
    EXPECT_EQ(fs::file_size(models() / "ggml-base.en.bin"), 2u << 20);
    // Nothing but the model is left in the folder.
    std::size_t entries = 0;
    // The two entries are the two models; a partial file left behind would make three.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(models())) ++entries;
    EXPECT_EQ(entries, 2u);
}

// With a catalogue megabyte of 1000 bytes tiny.en (75) is 37,500 to 150,000 bytes; a web page,
// an endless body or a short one never becomes the model, and a folder under its name is none.
TEST_F(WhisperDownload, BodiesThatCannotBeTheModelAreRefused) {
    // Replaces the 0 from SetUp and so brings the size bounds into play. The chunked body of 40
    // times 10,000 bytes has no announced length, so its excess can only be noticed while it
    // arrives; the 200,000 byte body announces its size.
    llm::set_catalogue_megabyte(1000);
    const struct {
        Reply reply;
        std::string error;
    } cases[] = {
        {Reply{.body = "<html>portal</html>", .content_type = "text/html"},
         std::string(llm::kWebPageBody)},
        {Reply{.content_type = "application/octet-stream",
               .chunks = std::vector<std::string>(40, std::string(10'000, 'z'))},
         llm::too_large_text(150'000)},
        {Reply{.body = std::string(200'000, 'z'), .content_type = "application/octet-stream"},
         llm::too_large_text(150'000)},
        {Reply{.body = std::string(1000, 'z'), .content_type = "application/octet-stream"},
         llm::too_small_text(1000)},
    };
    for (const auto& c : cases) {
        hub.on("GET", path_of("ggml-tiny.en.bin"), c.reply);
        EXPECT_EQ(error("download_whisper_model", {{"modelId", "tiny.en"}}), c.error);
        // is_empty throws for a missing path, so this also requires that the folder exists after a
        // refusal.
        EXPECT_TRUE(fs::is_empty(models())) << c.error;
    }
    // 50,000 bytes lie within the bounds, so the same address now yields the model.
    hub.on("GET", path_of("ggml-tiny.en.bin"),
           Reply{.body = std::string(50'000, 'm'), .content_type = "application/octet-stream"});
    ASSERT_TRUE(call("download_whisper_model", {{"modelId", "tiny.en"}}).ok);

    // A folder with a model's name is listed as not downloaded, and a download reports it instead
    // of replacing it.
    fs::create_directory(models() / "ggml-base.en.bin");
    const auto listed = speech::check_whisper_setup(models_folder());
    for (const auto& m : listed.models) EXPECT_EQ(m.downloaded, m.id == "tiny.en") << m.id;
    EXPECT_EQ(error("download_whisper_model", {{"modelId", "base.en"}}),
              llm::path_text(models() / "ggml-base.en.bin") + " is in the way: it is not a file");
}

TEST_F(WhisperDownload, AModelThatIsThereIsNotFetchedAndFailuresSaySo) {
    add_model("ggml-small.bin");
    ASSERT_TRUE(call("download_whisper_model", {{"modelId", "small"}}).ok);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(events("whisper-model-download").empty());

    EXPECT_EQ(error("download_whisper_model", {{"modelId", "x"}}), "Unknown model: x");
    // No reply is registered for this file, so the server answers 404, and the error names the
    // full address.
    EXPECT_EQ(error("download_whisper_model", {{"modelId", "medium"}}),
              "HTTP 404: " + hub.base_url() + path_of("ggml-medium.bin"));
    EXPECT_FALSE(fs::exists(models() / "ggml-medium.bin"));

    // The hub's address answers with a redirect to where the file is.
    hub.on("GET", path_of("ggml-base.bin"),
           Reply{.status = 302, .headers = {{"Location", hub.base_url() + "/cdn/base"}}});
    // The file is saved under its catalogue name, not under the last part of the redirect's
    // address.
    hub.on("GET", "/cdn/base", Reply{.body = "model", .content_type = "application/octet-stream"});
    ASSERT_TRUE(call("download_whisper_model", {{"modelId", "base"}}).ok);
    EXPECT_EQ(read_file(models() / "ggml-base.bin"), "model");

    ASSERT_TRUE(db::app_setting_set(pool(), speech::kWhisperHubSetting, "http://127.0.0.1:1/"));
    EXPECT_TRUE(error("download_whisper_model", {{"modelId", "large-v3"}})
                    .starts_with("Download failed: "));
}

TEST(WhisperDownloadSteps, ABodyShorterThanAnnouncedIsNotRenamedIntoPlace) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    llm::set_catalogue_megabyte(0);  // the stand-in bodies are a few bytes
    speech::WhisperDownloads downloads;
    // The fetch reports success after 5 of 100 bytes, so only comparing the count with the
    // announced length can reveal the gap.
    speech::Fetch short_body = [](const std::string&, speech::DownloadSink& sink) {
        sink.on_length(100);
        sink.on_piece("12345");
        return std::expected<void, speech::FetchError>{};
    };
    const llm::ModelsFolder models{dir.path() / "models"};
    auto r = speech::download_whisper_model(downloads, models, "tiny.en", "http://hub/", short_body,
                                            [](const auto&) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Download of ggml-tiny.en.bin incomplete: 5 of 100 bytes");
    EXPECT_TRUE(fs::is_empty(dir.path() / "models"));

    // Here the fetch itself fails after two bytes. The Stream kind supplies the "Stream error: "
    // prefix, and the bytes already received must not stay in the folder.
    speech::Fetch broken = [](const std::string&, speech::DownloadSink& sink) {
        sink.on_length(std::nullopt);
        sink.on_piece("12");
        return std::expected<void, speech::FetchError>(std::unexpected(
            speech::FetchError{speech::FetchError::Kind::Stream, "connection reset", 0}));
    };
    r = speech::download_whisper_model(downloads, models, "tiny.en", "http://hub/", broken,
                                       [](const auto&) {});
    EXPECT_EQ(r.error().text(), "Stream error: connection reset");
    EXPECT_TRUE(fs::is_empty(dir.path() / "models"));
}

// Two promises fix the order of the threads: the first download signals from inside its fetch and
// waits there, the second is tried meanwhile, and then the first is released. Both share one
// WhisperDownloads object.
TEST(WhisperDownloadSteps, OneModelIsFetchedOnceAtATime) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    llm::set_catalogue_megabyte(0);  // the stand-in body is a few bytes
    speech::WhisperDownloads downloads;
    const llm::ModelsFolder models{dir.path() / "models"};
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    speech::Fetch slow = [&](const std::string&, speech::DownloadSink& sink) {
        sink.on_length(std::nullopt);
        entered.set_value();
        released.wait();
        sink.on_piece("first");
        return std::expected<void, speech::FetchError>{};
    };
    // launch::async is needed: a deferred task would not start before get(), and the wait for
    // "entered" would never end.
    auto first = std::async(std::launch::async, [&] {
        return speech::download_whisper_model(downloads, models, "tiny.en", "http://hub/", slow,
                                              [](const auto&) {});
    });
    // Without this wait the second call could come first and run its own fetch.
    entered.get_future().wait();
    speech::Fetch never = [](const std::string&,
                             speech::DownloadSink&) -> std::expected<void, speech::FetchError> {
        ADD_FAILURE() << "a second fetch of the same model";
        return {};
    };
    // Must return at once with an error. If it waited for the first download the test would hang,
    // as the release comes only afterwards.
    auto second = speech::download_whisper_model(downloads, models, "tiny.en", "http://hub/", never,
                                                 [](const auto&) {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "A download of tiny.en is already running");
    release.set_value();
    ASSERT_TRUE(first.get());
    // The refused second call has not disturbed the first, whose body arrives after the refusal.
    EXPECT_EQ(read_file(dir.path() / "models" / "ggml-tiny.en.bin"), "first");
}

}  // namespace
}  // namespace vellumora::testing
