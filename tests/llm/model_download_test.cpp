// Downloads of the local catalogue's models from a fake hub: resuming, refused and misplaced
// ranges, checksums, short bodies, cancellation, the voice pack and the file set, and the
// progress events of the command.

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "fakes/file_server.hpp"
#include "fixture.hpp"
#include "llm/model_download.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

std::string bytes_of(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

constexpr const char* kTinyPath = "/vellumora/whisper.cpp/resolve/main/ggml-tiny.en.bin";

class ModelDownload : public LlmTest {
  protected:
    void SetUp() override {
        LlmTest::SetUp();
        llm::Endpoints e;
        e.model_hub = hub.base_url() + "/";
        llm::set_endpoints(e);
        llm::set_models_dir(models());
    }
    Result<void> download(const std::string& id) {
        return llm::download_model(state, id, [this](const llm::ModelDownloadProgress& p) {
            std::scoped_lock guard(lock);
            progress.push_back(p);
        });
    }
    std::vector<llm::ModelDownloadProgress> events() {
        std::scoped_lock guard(lock);
        return progress;
    }
    std::string range_of(std::size_t request) { return hub.server().requests().at(request).header("range"); }

    FakeFileServer hub;
    llm::ModelDownloadState state;
    std::mutex lock;
    std::vector<llm::ModelDownloadProgress> progress;
};

TEST_F(ModelDownload, ResumesFromThePartFile) {
    const std::string file = bytes_of(300'000);
    hub.serve(kTinyPath, ServedFile{.bytes = file});
    write_file(models() / "ggml-tiny.en.part", file.substr(0, 1000));
    ASSERT_TRUE(download("tiny.en"));
    EXPECT_EQ(range_of(0), "bytes=1000-");
    EXPECT_EQ(read_file(models() / "ggml-tiny.en.bin"), file);
    EXPECT_FALSE(std::filesystem::exists(models() / "ggml-tiny.en.part"));
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.front().done, 1000u);
    EXPECT_EQ(seen.front().expected, file.size());
    EXPECT_EQ(seen.back().done, file.size());
    EXPECT_EQ(seen.front().id, "tiny.en");

    // Present files are neither fetched nor checked again.
    ASSERT_TRUE(download("tiny.en"));
    EXPECT_EQ(hub.server().requests().size(), 1u);
}

TEST_F(ModelDownload, RangesTheServerDoesNotKeepRestartFromTheStart) {
    const std::string file = bytes_of(50'000);
    for (const auto& served : {ServedFile{.bytes = file, .honour_range = false},
                               ServedFile{.bytes = file, .range_start = 10}}) {
        std::filesystem::remove(models() / "ggml-tiny.en.bin");
        write_file(models() / "ggml-tiny.en.part", std::string(1000, 'z'));
        hub.serve(kTinyPath, served);
        ASSERT_TRUE(download("tiny.en"));
        EXPECT_EQ(read_file(models() / "ggml-tiny.en.bin"), file);
    }
    // The misplaced range was asked for again from the start.
    const auto sent = hub.server().requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].header("range"), "bytes=1000-");
    EXPECT_EQ(sent[2].header("range"), "");
}

TEST_F(ModelDownload, ChecksumsAndShortBodies) {
    const std::string file = bytes_of(20'000);
    hub.serve("/f.bin", ServedFile{.bytes = file});
    const auto dest = models() / "f.bin";
    AbortSignal never;
    const auto nothing = [](std::uint64_t, std::uint64_t) {};
    write_file(dir->path() / "copy", file);
    auto digest = llm::file_sha256(dir->path() / "copy");
    ASSERT_TRUE(digest);
    const std::string wrong(64, 'a');
    auto bad = llm::download_file(hub.base_url() + "/f.bin", dest, wrong, never, nothing);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Checksum mismatch (expected " + wrong + ", got " + *digest + ")");
    EXPECT_FALSE(std::filesystem::exists(models() / "f.part"));
    EXPECT_FALSE(std::filesystem::exists(dest));

    std::string upper = *digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(llm::download_file(hub.base_url() + "/f.bin", dest, upper, never, nothing));
    EXPECT_EQ(read_file(dest), file);

    hub.serve("/short.bin", ServedFile{.bytes = file, .cut_after = 5000});
    auto cut = llm::download_file(hub.base_url() + "/short.bin", models() / "short.bin", std::nullopt, never, nothing);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().text().starts_with("Stream error: ")) << cut.error().text();
    EXPECT_FALSE(std::filesystem::exists(models() / "short.bin"));

    hub.serve("/gone.bin", ServedFile{.status = 404});
    EXPECT_EQ(llm::download_file(hub.base_url() + "/gone.bin", models() / "gone.bin", std::nullopt, never, nothing)
                  .error()
                  .text(),
              "HTTP 404 Not Found: " + hub.base_url() + "/gone.bin");
}

TEST_F(ModelDownload, CancellingKeepsThePartFileAndASecondRunIsRefused) {
    hub.serve(kTinyPath, ServedFile{.bytes = bytes_of(400'000), .chunk_bytes = 100'000, .chunk_delay = 30s});
    Result<void> outcome = fail("not yet");
    std::thread runner([&] { outcome = download("tiny.en"); });
    ASSERT_TRUE(wait_until([&] { return !events().empty(); }));
    EXPECT_EQ(download("tiny.en").error().text(), "Download already in progress: tiny.en");
    llm::cancel_model_download(state, "tiny.en");
    runner.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "cancelled");
    // Kept for a resume: what arrived of the first chunk (the socket may hand it over in
    // pieces, and the cancel can come between them), never anything of the delayed second.
    const auto kept = llm::file_size_bytes(models() / "ggml-tiny.en.part");
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 100'000u);
    EXPECT_FALSE(std::filesystem::exists(models() / "ggml-tiny.en.bin"));
    EXPECT_TRUE(state.downloads.empty());
    EXPECT_EQ(download("nope").error().text(), "Unknown model: nope");
}

TEST_F(ModelDownload, ALengthlessBodyReportsNoTotal) {
    hub.serve(kTinyPath, ServedFile{.bytes = bytes_of(3000), .no_length = true, .chunk_bytes = 1000});
    ASSERT_TRUE(download("tiny.en"));
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    for (const auto& p : seen) EXPECT_EQ(p.expected, 0u);
    EXPECT_EQ(seen.back().done, 3000u);
}

TEST_F(ModelDownload, VoicePackOfElevenVoices) {
    const std::string model = bytes_of(1000);
    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/onnx/model_quantized.onnx", ServedFile{.bytes = model});
    const auto* entry = llm::model_catalog_entry("kokoro-v1");
    ASSERT_NE(entry, nullptr);
    unsigned seed = 0;
    for (auto name : entry->voices) {
        hub.serve(fmt::format("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/{}.bin", name),
                  ServedFile{.bytes = bytes_of(llm::kVoiceBytes, ++seed)});
    }
    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_bella.bin",
              ServedFile{.bytes = bytes_of(llm::kVoiceBytes - 1)});
    auto short_voice = download("kokoro-v1");
    ASSERT_FALSE(short_voice);
    EXPECT_EQ(short_voice.error().text(), "Voice af_bella: expected 522240 bytes, got 522239");
    EXPECT_FALSE(std::filesystem::exists(models() / "kokoro-voices.bin"));

    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_bella.bin",
              ServedFile{.bytes = bytes_of(llm::kVoiceBytes, 2)});
    progress.clear();
    ASSERT_TRUE(download("kokoro-v1"));
    const std::string pack = read_file(models() / "kokoro-voices.bin");
    ASSERT_EQ(pack.size(), 5'744'640u);
    EXPECT_EQ(pack.substr(llm::kVoiceBytes, llm::kVoiceBytes), bytes_of(llm::kVoiceBytes, 2));
    EXPECT_EQ(events().back().done, 1000u + 5'744'640u);
    EXPECT_EQ(events().back().expected, 1000u + 5'744'640u);

    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_heart.bin", ServedFile{.status = 404});
    std::filesystem::remove(models() / "kokoro-voices.bin");
    EXPECT_EQ(download("kokoro-v1").error().text(), "Voice af_heart: HTTP 404 Not Found");
}

TEST_F(ModelDownload, FileSetFetchesOnlyWhatIsMissing) {
    write_file(models() / "embeddings-multilingual-e5-small" / "model.onnx", std::string(5000, 'm'));
    const std::string tokenizer = bytes_of(2000);
    hub.serve("/vellumora/multilingual-e5-small/resolve/main/tokenizer.json", ServedFile{.bytes = tokenizer});
    ASSERT_TRUE(download("multilingual-e5-small"));
    ASSERT_EQ(hub.server().requests().size(), 1u);
    EXPECT_EQ(read_file(models() / "embeddings-multilingual-e5-small" / "tokenizer.json"), tokenizer);
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.front().done, 5000u);
    EXPECT_EQ(seen.front().expected, 129u * 1048576u);
}

TEST_F(ModelDownload, FreeSpaceCheck) {
    EXPECT_TRUE(llm::has_free_space(dir->path(), 1000));
    EXPECT_FALSE(llm::has_free_space(dir->path(), UINT64_MAX / 4));
    EXPECT_TRUE(llm::has_free_space("/no/such/folder", UINT64_MAX / 4));
}

class ModelDownloadCommand : public LlmHostTest {};

TEST_F(ModelDownloadCommand, EmitsProgressEvents) {
    FakeFileServer hub;
    llm::Endpoints e;
    e.model_hub = hub.base_url();
    llm::set_endpoints(e);
    hub.serve(kTinyPath, ServedFile{.bytes = std::string(1000, 'w')});
    EXPECT_EQ(answer("download_model", {{"id", "tiny.en"}}), "null");
    const auto path = llm::models_dir() / "ggml-tiny.en.bin";
    EXPECT_EQ(read_file(path), std::string(1000, 'w'));
    std::vector<std::string> payloads;
    for (const auto& ev : host->events()) {
        if (ev.event == "model-download") payloads.push_back(ev.payload_json);
    }
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back(),
              R"({"id":"tiny.en","downloaded_mb":0.00095367431640625,"total_mb":0.00095367431640625,"percent":100,"stage":"downloading"})");
    EXPECT_EQ(error("download_model", {{"id", "x"}}), "Unknown model: x");
    EXPECT_EQ(answer("cancel_model_download", {{"id", "tiny.en"}}), "null");
}

}  // namespace
}  // namespace vellumora::testing
