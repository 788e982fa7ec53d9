// Downloads of the local catalogue's models from a fake hub: resuming, refused and misplaced
// ranges, checksums, short bodies, cancellation, the voice pack and the file set, and the
// progress events of the command.

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "fakes/file_server.hpp"
#include "fixture.hpp"
#include "llm/model_download.hpp"
#include "llm/model_setup.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

// Fills byte i with the low eight bits of i * 131 + seed: with seed 7 the bytes start 7, 138, 13.
// The pattern repeats after 256 bytes, so a piece written at the wrong offset is noticed unless it
// is off by a multiple of 256. Seeds below 256 give different contents.
std::string bytes_of(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

// A model without a digest (no chat model's is published), so that any bytes are taken.
constexpr const char* kChatId = "qwen35-4b-q4";
constexpr const char* kChatPath =
    "/vellumora/Qwen_Qwen3.5-4B-GGUF/resolve/main/Qwen_Qwen3.5-4B-Q4_K_M.gguf";
constexpr const char* kChatFile = "Qwen_Qwen3.5-4B-Q4_K_M.gguf";
// The partial file's name has ".part" in place of the extension, not after it.
constexpr const char* kChatPart = "Qwen_Qwen3.5-4B-Q4_K_M.part";

// Points the downloader at a fake hub on this machine and records each progress report. The
// downloads run against the fixture's own state, so a test can cancel one or look at what is still
// registered.
class ModelDownload : public LlmTest {
  protected:
    void SetUp() override {
        LlmTest::SetUp();
        llm::Endpoints e;
        // The slash at the end is deliberate: the served paths begin with one too, so these tests
        // also show that joining the two does not double it.
        e.model_hub = hub.base_url() + "/";
        llm::set_endpoints(e);
    }
    // Runs the download on the calling thread and blocks until it ends. The callback takes the
    // lock because some tests call this from a second thread while the main one polls events().
    Result<void> download(const std::string& id) {
        return llm::download_model(state, folder(), id,
                                   [this](const llm::ModelDownloadProgress& p) {
                                       std::scoped_lock guard(lock);
                                       progress.push_back(p);
                                   });
    }
    // Returns a copy made under the lock, so the caller can walk it while a download is still
    // adding reports.
    std::vector<llm::ModelDownloadProgress> events() {
        std::scoped_lock guard(lock);
        return progress;
    }
    // A request without the header gives an empty string, which the tests read as "asked for from
    // the start".
    std::string range_of(std::size_t request) { return hub.server().requests().at(request).header("range"); }

    FakeFileServer hub;
    llm::ModelDownloadState state;
    // Guards progress, which the downloading thread writes and the test's thread reads.
    std::mutex lock;
    std::vector<llm::ModelDownloadProgress> progress;
};

TEST_F(ModelDownload, ResumesFromThePartFile) {
    const std::string file = bytes_of(300'000);
    hub.serve(kChatPath, ServedFile{.bytes = file});
    // An earlier run's first 1000 bytes. They are the true start of the file, so the result is
    // whole only if the rest is appended after them.
    write_file(models() / kChatPart, file.substr(0, 1000));
    ASSERT_TRUE(download(kChatId));
    EXPECT_EQ(range_of(0), "bytes=1000-");
    EXPECT_EQ(read_file(models() / kChatFile), file);
    EXPECT_FALSE(std::filesystem::exists(models() / kChatPart));
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    // Progress counts the bytes kept from before, so the first report is already past 1000 and the
    // expected size is that of the whole file, not of the 299,000 bytes still to come.
    EXPECT_GT(seen.front().done, 1000u);
    EXPECT_EQ(seen.front().expected, file.size());
    EXPECT_EQ(seen.back().done, file.size());
    EXPECT_EQ(seen.front().id, kChatId);

    // Present files are neither fetched nor checked again.
    ASSERT_TRUE(download(kChatId));
    // Still the one request from the first run: the second call succeeded without asking the hub.
    EXPECT_EQ(hub.server().requests().size(), 1u);
}

TEST_F(ModelDownload, RangesTheServerDoesNotKeepRestartFromTheStart) {
    const std::string file = bytes_of(50'000);
    // The first server ignores the range and sends the whole file; the second answers with a range
    // that starts at byte 10 instead of 1000. In both cases the kept bytes must be dropped.
    for (const auto& served : {ServedFile{.bytes = file, .honour_range = false},
                               ServedFile{.bytes = file, .range_start = 10}}) {
        // The file finished by the previous round has to go, or the next download would find it
        // present and send no request.
        std::filesystem::remove(models() / kChatFile);
        // The kept bytes are deliberately wrong, so any of them left in the result makes the
        // comparison fail.
        write_file(models() / kChatPart, std::string(1000, 'z'));
        hub.serve(kChatPath, served);
        ASSERT_TRUE(download(kChatId));
        EXPECT_EQ(read_file(models() / kChatFile), file);
    }
    // The misplaced range was asked for again from the start.
    const auto sent = hub.server().requests();
    // One request for the first server, whose full body could be used as it came, and two for the
    // second.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].header("range"), "bytes=1000-");
    EXPECT_EQ(sent[2].header("range"), "");
}

TEST_F(ModelDownload, ChecksumsAndShortBodies) {
    const std::string file = bytes_of(20'000);
    hub.serve("/f.bin", ServedFile{.bytes = file});
    const auto dest = models() / "f.bin";
    // Stays untriggered: these calls need a signal but do not test cancelling.
    AbortSignal never;
    const auto nothing = [](std::uint64_t, std::uint64_t) {};
    write_file(dir->path() / "copy", file);
    auto digest = llm::file_sha256(dir->path() / "copy");
    ASSERT_TRUE(digest);
    // As long as a real SHA-256 in hex, so the refusal comes from comparing digests and not from a
    // malformed one.
    const std::string wrong(64, 'a');
    const auto sha256 = [](std::string_view hex) {
        return llm::ExpectedDigest{llm::DigestKind::Sha256, hex};
    };
    auto bad = llm::download_file(hub.base_url() + "/f.bin", dest, sha256(wrong), never, nothing);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Checksum mismatch (expected " + wrong + ", got " + *digest + ")");
    // After a mismatch neither name may remain. A partial file kept here would be resumed by the
    // next call and spoil it.
    EXPECT_FALSE(std::filesystem::exists(models() / "f.part"));
    EXPECT_FALSE(std::filesystem::exists(dest));

    // Hex digits compare without regard to case, so a digest published in capitals is accepted.
    std::string upper = *digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(llm::download_file(hub.base_url() + "/f.bin", dest, sha256(upper), never, nothing));
    EXPECT_EQ(read_file(dest), file);

    // The connection ends after 5000 of 20,000 bytes. No digest is given, so the broken stream
    // itself must make the download fail.
    hub.serve("/short.bin", ServedFile{.bytes = file, .cut_after = 5000});
    auto cut = llm::download_file(hub.base_url() + "/short.bin", models() / "short.bin", std::nullopt, never, nothing);
    ASSERT_FALSE(cut);
    // Just the start of the message is compared; the rest describes the transport's failure and is
    // not fixed here.
    EXPECT_TRUE(cut.error().text().starts_with("Stream error: ")) << cut.error().text();
    EXPECT_FALSE(std::filesystem::exists(models() / "short.bin"));

    hub.serve("/gone.bin", ServedFile{.status = 404});
    EXPECT_EQ(llm::download_file(hub.base_url() + "/gone.bin", models() / "gone.bin", std::nullopt, never, nothing)
                  .error()
                  .text(),
              "HTTP 404 Not Found: " + hub.base_url() + "/gone.bin");
}

// What cannot be the model never becomes it: with a catalogue megabyte of 100 bytes the chat
// model may be 287,300 bytes at most and must be 143,650 at least. The ".part" goes too.
TEST_F(ModelDownload, BodiesThatCannotBeTheModelAreRefused) {
    // Shrinks the sizes the catalogue is taken to state, so the limits can be reached with small
    // bodies. The model then counts as 287,300 bytes, and the refusals below come at twice that,
    // 574,600, and under half of it.
    llm::set_catalogue_megabyte(100);
    struct Case {
        const char* label;
        Reply reply;
        std::string error;
    };
    // Forty pieces of 65,536 bytes make 2,621,440. Eight pieces are 524,288 and still allowed; the
    // ninth brings 589,824 and passes the limit of 574,600. With no length announced, the limit
    // has to be applied while the body arrives.
    const std::string endless_piece(64 * 1024, '\0');
    // The sign-in page is also far under half the size, yet its error is the one for web pages, so
    // that check takes precedence. The last body has no content type and falls to the size check.
    const Case cases[] = {
        {"a body without a length that does not end",
         Reply{.content_type = "application/octet-stream",
               .chunks = std::vector<std::string>(40, endless_piece)},
         "Download failed: the file is larger than expected (over 574600 bytes)"},
        {"a length past twice the size",
         Reply{.body = std::string(600'000, 'x'), .content_type = "application/octet-stream"},
         "Download failed: the file is larger than expected (over 574600 bytes)"},
        {"a sign-in page",
         Reply{.body = "<html><body>Sign in to the network</body></html>",
               .content_type = "text/html; charset=utf-8"},
         std::string(llm::kWebPageBody)},
        {"a body under half the size", Reply{.body = std::string(1000, 'x'), .content_type = ""},
         "Download failed: the file is smaller than expected (1000 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the reply of the previous round on the same path.
        hub.server().on("GET", kChatPath, c.reply);
        auto r = download(kChatId);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
        // The folder must be empty, which covers the partial file too. One left behind would turn
        // the next round's request into a resume.
        EXPECT_TRUE(std::filesystem::is_empty(models()));
    }
    // 200,000 bytes lie between half and twice the stated size, so the file is accepted although
    // it does not match that size exactly.
    hub.server().on("GET", kChatPath,
                    Reply{.body = bytes_of(200'000), .content_type = "application/octet-stream"});
    ASSERT_TRUE(download(kChatId));
    EXPECT_EQ(llm::file_size_bytes(models() / kChatFile), 200'000u);
}

// A model is a file: a folder under its name is neither downloaded nor deleted.
TEST_F(ModelDownload, AFolderNamedLikeTheModelIsNotIt) {
    const auto in_the_way = models() / kChatFile;
    // The inner folder shows at the end of the test that nothing was removed, not even the
    // contents.
    std::filesystem::create_directories(in_the_way / "inside");
    const auto* entry = llm::model_catalog_entry(kChatId);
    ASSERT_NE(entry, nullptr);
    // Existing under the right name is not enough to count as downloaded.
    EXPECT_FALSE(llm::entry_is_downloaded(folder(), *entry));
    auto r = download(kChatId);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), llm::path_text(in_the_way) + " is in the way: it is not a file");
    // The obstacle is found before anything is sent, so no bytes are fetched that could not be put
    // in place.
    EXPECT_TRUE(hub.server().requests().empty());
    auto removed = llm::delete_model(folder(), kChatId);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(),
              "Cannot delete " + llm::path_text(in_the_way) + ": it is not a model file");
    EXPECT_TRUE(std::filesystem::is_directory(in_the_way / "inside"));
}

// A publisher's SHA-1 in place of the SHA-256: the whole file is compared, the resumed bytes
// included, and a file that differs is refused and its ".part" file removed.
TEST_F(ModelDownload, Sha1DigestsCoverTheWholeFileAfterAResume) {
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const std::string fox_sha1 = "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12";
    AbortSignal never;
    const auto nothing = [](std::uint64_t, std::uint64_t) {};
    struct Case {
        const char* label;
        std::string served;
        std::string part;                // what an earlier run left
        std::optional<std::string> got;  // the digest of a refused file; none when accepted
    };
    // In the last case the server sends the text from byte 10 on, which is correct, but the ten
    // kept bytes are not. The digest expected in the error is that of the joined file, so hashing
    // just the newly received bytes would not produce it.
    const Case cases[] = {
        {"right", fox, "", std::nullopt},
        {"right, resumed", fox, fox.substr(0, 10), std::nullopt},
        {"wrong", "The quick brown fox jumps over the lazy cog", "",
         "de9f2c7fd25e1b3afad3e85a0bd17d9b100db4b3"},
        {"wrong start kept from before", fox, "XXXXXXXXXX",
         "7b7d90fca409dff37826c260f2fb8e32c4ddcefc"},
    };
    for (const auto& c : cases) {
        const auto dest = models() / "fox.bin";
        // An accepted round leaves the finished file behind; it is cleared so that each round
        // starts without one.
        std::filesystem::remove(dest);
        if (!c.part.empty()) write_file(models() / "fox.part", c.part);
        hub.serve("/fox.bin", ServedFile{.bytes = c.served});
        // Requests pile up over the rounds, so the count before the call is the index of the
        // request it sends.
        const auto before = hub.server().requests().size();
        auto r = llm::download_file(hub.base_url() + "/fox.bin", dest,
                                    llm::ExpectedDigest{llm::DigestKind::Sha1, fox_sha1}, never,
                                    nothing);
        // A kept part of ten bytes must give "bytes=10-", and no part must give no range at all.
        EXPECT_EQ(range_of(before),
                  c.part.empty() ? "" : "bytes=" + std::to_string(c.part.size()) + "-")
            << c.label;
        EXPECT_FALSE(std::filesystem::exists(models() / "fox.part")) << c.label;
        if (!c.got) {
            ASSERT_TRUE(r) << c.label << ": " << r.error().text();
            EXPECT_EQ(read_file(dest), fox) << c.label;
            continue;
        }
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().text(),
                  "Checksum mismatch (expected " + fox_sha1 + ", got " + *c.got + ")")
            << c.label;
        EXPECT_FALSE(std::filesystem::exists(dest)) << c.label;
    }
}

// Every whisper model is pinned to its publisher's SHA-1: a file that differs is refused and
// nothing of it stays in the models folder.
TEST_F(ModelDownload, AWhisperModelThatDiffersFromItsDigestIsRemoved) {
    for (const auto& entry : llm::model_catalog()) {
        if (entry.engine != llm::Engine::Whisper) continue;
        const auto digest = llm::expected_digest(entry);
        // The kind and length are checked for the whole whisper catalogue, so a new entry without
        // a SHA-1 of 40 hex digits fails here. The && keeps an absent digest from being
        // dereferenced.
        ASSERT_TRUE(digest && digest->kind == llm::DigestKind::Sha1 && digest->hex.size() == 40)
            << entry.id;
    }
    // The second digest in the expected error belongs to these 1000 bytes. The refusal names the
    // digests, not the size.
    hub.serve("/vellumora/whisper.cpp/resolve/main/ggml-tiny.en.bin",
              ServedFile{.bytes = std::string(1000, 'w')});
    auto r = download("tiny.en");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Checksum mismatch (expected c78c86eb1a8faa21b369bcd33207cc90d64ae9df, got "
              "950bbb327695ac0bbe496f0072a5659ac1075b40)");
    EXPECT_TRUE(std::filesystem::is_empty(models()));
}

TEST_F(ModelDownload, CancellingKeepsThePartFileAndASecondRunIsRefused) {
    // The first 100,000 bytes arrive at once and the next are held back for 30 seconds, which
    // leaves the download open while the test acts on it.
    hub.serve(kChatPath, ServedFile{.bytes = bytes_of(400'000), .chunk_bytes = 100'000, .chunk_delay = 30s});
    // Starts as a failure so that it cannot pass for a success before the thread has assigned it.
    // It is read after join(), which makes the unguarded access sound.
    Result<void> outcome = fail("not yet");
    std::thread runner([&] { outcome = download(kChatId); });
    // The first report shows that the download is registered and that bytes have arrived. Acting
    // earlier could cancel before there is anything to keep.
    ASSERT_TRUE(wait_until([&] { return !events().empty(); }));
    // The same state already holds this id, so the second call returns with an error instead of
    // waiting, and the first goes on.
    EXPECT_EQ(download(kChatId).error().text(), std::string("Download already in progress: ") + kChatId);
    llm::cancel_model_download(state, kChatId);
    runner.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "cancelled");
    // Kept for a resume: what arrived of the first chunk (the socket may hand it over in
    // pieces, and the cancel can come between them), never anything of the delayed second.
    const auto kept = llm::file_size_bytes(models() / kChatPart);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 100'000u);
    EXPECT_FALSE(std::filesystem::exists(models() / kChatFile));
    // The entry must go when a download ends by cancelling too, or a later attempt to resume would
    // be refused as still in progress.
    EXPECT_TRUE(state.downloads.empty());
    EXPECT_EQ(download("nope").error().text(), "Unknown model: nope");
}

TEST_F(ModelDownload, AnotherProcessDownloadingTheSameModelIsRefusedWhileTheFirstFinishes) {
    const std::string file = bytes_of(300'000);
    // Three chunks with pauses between them keep the first download running while the second is
    // tried.
    hub.serve(kChatPath, ServedFile{.bytes = file, .chunk_bytes = 100'000, .chunk_delay = 300ms});
    Result<void> first = fail("not yet");
    std::thread runner([&] { first = download(kChatId); });
    ASSERT_TRUE(wait_until([&] { return !events().empty(); }));
    // Another process has a download state of its own; only the partial file is shared.
    llm::ModelDownloadState elsewhere;
    const auto second =
        llm::download_model(elsewhere, folder(), kChatId, [](const llm::ModelDownloadProgress&) {});
    // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    runner.join();
    ASSERT_FALSE(second);
    // The message names the file, where a repeat within one state names the model's id. The
    // separate state knows nothing of the first download, so this refusal rests on the partial
    // file.
    EXPECT_EQ(second.error().text(), std::string("Download already in progress: ") + kChatFile);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(read_file(models() / kChatFile), file);
    EXPECT_FALSE(std::filesystem::exists(models() / kChatPart));
    // One request in total: the refused attempt did not get as far as the hub.
    EXPECT_EQ(hub.server().requests().size(), 1u);
    // Once it is there, the other process finds it downloaded.
    EXPECT_TRUE(llm::download_model(elsewhere, folder(), kChatId,
                                    [](const llm::ModelDownloadProgress&) {}));
}

TEST_F(ModelDownload, ALengthlessBodyReportsNoTotal) {
    hub.serve(kChatPath, ServedFile{.bytes = bytes_of(3000), .no_length = true, .chunk_bytes = 1000});
    ASSERT_TRUE(download(kChatId));
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    // Zero stands for an unknown total, so whoever shows a percentage must not divide by it. The
    // count of bytes done still rises to 3000.
    for (const auto& p : seen) EXPECT_EQ(p.expected, 0u);
    EXPECT_EQ(seen.back().done, 3000u);
}

// The voices are fetched one by one and joined into a single pack. A voice of the wrong length
// must stop this, because it would shift each voice after it.
TEST_F(ModelDownload, VoicePackOfElevenVoices) {
    const std::string model = bytes_of(1000);
    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/onnx/model_quantized.onnx", ServedFile{.bytes = model});
    const auto* entry = llm::model_catalog_entry("kokoro-v1");
    ASSERT_NE(entry, nullptr);
    unsigned seed = 0;
    // Seeds run from 1 in the catalogue's order, so each voice has its own bytes and its place in
    // the pack can be recognised.
    for (auto name : entry->voices) {
        hub.serve(fmt::format("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/{}.bin", name),
                  ServedFile{.bytes = bytes_of(llm::kVoiceBytes, ++seed)});
    }
    // Serves one voice a single byte short in place of the right one.
    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_bella.bin",
              ServedFile{.bytes = bytes_of(llm::kVoiceBytes - 1)});
    auto short_voice = download("kokoro-v1");
    ASSERT_FALSE(short_voice);
    EXPECT_EQ(short_voice.error().text(), "Voice af_bella: expected 522240 bytes, got 522239");
    EXPECT_FALSE(std::filesystem::exists(models() / "kokoro-voices.bin"));

    // Seed 2 is what the loop gave this voice, the second in the list.
    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_bella.bin",
              ServedFile{.bytes = bytes_of(llm::kVoiceBytes, 2)});
    // No download is running at this point, so the reports can be cleared without the lock.
    progress.clear();
    ASSERT_TRUE(download("kokoro-v1"));
    const std::string pack = read_file(models() / "kokoro-voices.bin");
    // Eleven voices of 522,240 bytes make 5,744,640.
    ASSERT_EQ(pack.size(), 5'744'640u);
    // The slice from one voice length on is the second voice, which shows that the pack follows
    // the order of the catalogue's list.
    EXPECT_EQ(pack.substr(llm::kVoiceBytes, llm::kVoiceBytes), bytes_of(llm::kVoiceBytes, 2));
    // One running total covers the model's 1000 bytes and the pack, so progress does not start
    // again for the second file.
    EXPECT_EQ(events().back().done, 1000u + 5'744'640u);
    EXPECT_EQ(events().back().expected, 1000u + 5'744'640u);

    hub.serve("/vellumora/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_heart.bin", ServedFile{.status = 404});
    // Without the pack the model is incomplete again, so the next call has to fetch voices and
    // meets the 404.
    std::filesystem::remove(models() / "kokoro-voices.bin");
    EXPECT_EQ(download("kokoro-v1").error().text(), "Voice af_heart: HTTP 404 Not Found");
}

TEST_F(ModelDownload, FileSetFetchesOnlyWhatIsMissing) {
    // Any file under the right name counts as present; its 5000 filler bytes are not checked
    // against the real model.
    write_file(models() / "embeddings-multilingual-e5-small" / "model.onnx", std::string(5000, 'm'));
    const std::string tokenizer = bytes_of(2000);
    hub.serve("/vellumora/multilingual-e5-small/resolve/main/tokenizer.json", ServedFile{.bytes = tokenizer});
    ASSERT_TRUE(download("multilingual-e5-small"));
    ASSERT_EQ(hub.server().requests().size(), 1u);
    EXPECT_EQ(read_file(models() / "embeddings-multilingual-e5-small" / "tokenizer.json"), tokenizer);
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    // The file already there is counted as done, so the first report is above 5000 after just a
    // part of the 2000-byte tokenizer.
    EXPECT_GT(seen.front().done, 5000u);
    // The total is a fixed 129 MiB, or 135,266,304 bytes, and not the sum of the sizes served
    // here.
    EXPECT_EQ(seen.front().expected, 129u * 1048576u);
}

TEST_F(ModelDownload, FreeSpaceCheck) {
    EXPECT_TRUE(llm::has_free_space(dir->path(), 1000));
    EXPECT_FALSE(llm::has_free_space(dir->path(), UINT64_MAX / 4));
    // For a folder whose free space cannot be read the answer is yes, so a failed query does not
    // block a download.
    EXPECT_TRUE(llm::has_free_space("/no/such/folder", UINT64_MAX / 4));
}

// Goes through the host's commands instead of calling the functions, so it also covers the JSON
// answers, the error texts and the emitted events.
class ModelDownloadCommand : public LlmHostTest {};

TEST_F(ModelDownloadCommand, EmitsProgressEvents) {
    FakeFileServer hub;
    llm::Endpoints e;
    e.model_hub = hub.base_url();
    llm::set_endpoints(e);
    hub.serve(kChatPath, ServedFile{.bytes = std::string(1000, 'w')});
    EXPECT_EQ(answer("download_model", {{"id", kChatId}}), "null");
    const auto path = folder().dir / kChatFile;
    EXPECT_EQ(read_file(path), std::string(1000, 'w'));
    std::vector<std::string> payloads;
    // The host records events of different names, so those of the download are picked out first.
    for (const auto& ev : host->events()) {
        if (ev.event == "model-download") payloads.push_back(ev.payload_json);
    }
    ASSERT_FALSE(payloads.empty());
    // Megabytes are units of 1,048,576 bytes and are not rounded: 1000 / 1048576 is
    // 0.00095367431640625.
    EXPECT_EQ(payloads.back(),
              R"({"id":"qwen35-4b-q4","downloaded_mb":0.00095367431640625,"total_mb":0.00095367431640625,"percent":100,"stage":"downloading"})");
    EXPECT_EQ(error("download_model", {{"id", "x"}}), "Unknown model: x");
    // Cancelling when nothing is being downloaded is not an error.
    EXPECT_EQ(answer("cancel_model_download", {{"id", kChatId}}), "null");
}

}  // namespace
}  // namespace vellumora::testing
