// The local catalogue's entries and files, the set-up status of the four engines, deleting a
// model, the whisper lookups, and the machine's memory and chip.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "llm/local_catalog.hpp"
#include "llm/model_setup.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

TEST(LocalCatalog, EntriesAndTheirFiles) {
    // The status test counts eight whisper and three llm models, which leaves one each for tts and
    // embed. Adding an entry means changing this number and the count for its engine.
    EXPECT_EQ(llm::model_catalog().size(), 13u);
    // Ids match exactly: neither a shortened id nor one in another case finds the entry.
    EXPECT_EQ(llm::model_catalog_entry("tiny"), nullptr);
    EXPECT_EQ(llm::model_catalog_entry("Tiny.en"), nullptr);
    ASSERT_NE(llm::model_catalog_entry("tiny.en"), nullptr);
    // Compares addresses: the lookup points into the catalogue itself and does not hand out a
    // copy.
    EXPECT_EQ(llm::model_catalog_entry("tiny.en"), &llm::model_catalog().front());
    // The voice pack is listed although it is put together from separate downloads, so checks for
    // presence and deletion cover it as well.
    EXPECT_EQ(llm::entry_files(*llm::model_catalog_entry("kokoro-v1")),
              (std::vector<std::filesystem::path>{"kokoro-v1_0.onnx", "kokoro-voices.bin"}));
    EXPECT_EQ(llm::entry_files(*llm::model_catalog_entry("multilingual-e5-small")),
              (std::vector<std::filesystem::path>{"embeddings-multilingual-e5-small/model.onnx",
                                                  "embeddings-multilingual-e5-small/tokenizer.json"}));
}

TEST(MachineInfo, MemoryAndChipFromTheKernelsFiles) {
    // 16303532 kB divided by 1048576 is about 15.5 and is rounded down to 15. The MemTotal line is
    // found although it is not the first.
    EXPECT_EQ(llm::ram_gb_from_meminfo("MemFree: 10 kB\nMemTotal:       16303532 kB\n"), 15u);
    EXPECT_EQ(llm::ram_gb_from_meminfo("MemTotal: 1048576 kB\n"), 1u);
    // Zero means that the amount is unknown, not that the machine has no memory.
    EXPECT_EQ(llm::ram_gb_from_meminfo("nothing"), 0u);
    // Each processor has its own block in this file, so the first model name is taken and the
    // blanks around it are dropped.
    EXPECT_EQ(llm::chip_from_cpuinfo("processor\t: 0\nmodel name\t: Example CPU 9000\nmodel name\t: other\n"),
              "Example CPU 9000");
    EXPECT_EQ(llm::chip_from_cpuinfo(""), "");
    // This reads the real machine, so no fixed values can be expected, just answers that agree
    // with each other.
    const auto info = llm::detect_system();
    EXPECT_FALSE(info.apple_silicon);
    EXPECT_EQ(info.gpu, info.chip);
    EXPECT_EQ(info.ram_gb, llm::system_ram_gb());
}

class ModelSetup : public LlmHostTest {
  protected:
    // The folder the commands look in; files written here appear in the next status answer.
    std::filesystem::path store() { return folder().dir; }
};

TEST_F(ModelSetup, StatusOfTheEngines) {
    const auto all = json::parse(answer("model_setup_status"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["engine"], "whisper");
    EXPECT_EQ(all[1]["engine"], "llm");
    EXPECT_EQ(all[2]["engine"], "tts");
    EXPECT_EQ(all[3]["engine"], "embed");
    EXPECT_EQ(all[0]["has_binary"], true);
    EXPECT_EQ(all[0]["models"].size(), 8u);
    // An engine given as null means the same as none given: all four come back.
    EXPECT_EQ(json::parse(answer("model_setup_status", {{"engine", nullptr}})).size(), 4u);

    const std::string llm_only = answer("model_setup_status", {{"engine", "llm"}});
    EXPECT_EQ(json::parse(llm_only)[0]["models"].size(), 3u);
    EXPECT_NE(llm_only.find(R"x({"id":"qwen35-9b-q4","engine":"llm","display_name":"Qwen 3.5 9B (Q4_K_M)",)x"
                            "\"description\":\"Recommended \u2014 best balance of quality and speed.\",\"size_mb\":5883,"
                            R"("recommended":true,"min_ram_gb":16,"downloaded":false,"active":false,"path":null})"),
              std::string::npos)
        << llm_only;
    const auto tts = json::parse(answer("model_setup_status", {{"engine", "tts"}}));
    ASSERT_EQ(tts.size(), 1u);
    EXPECT_TRUE(tts[0]["models"][0]["min_ram_gb"].is_null());
    // Engine names are case-sensitive, and the error lists the accepted ones.
    EXPECT_EQ(error("model_setup_status", {{"engine", "TTS"}}),
              "invalid args `engine` for command `model_setup_status`: unknown variant `TTS`, expected one of "
              "`whisper`, `llm`, `tts`, `embed`");
}

TEST_F(ModelSetup, WhichDownloadedModelsAreActive) {
    // Asks the command afresh on each call, so each check sees the files written just before it.
    // An unknown id gives a null value, whose fields equal neither true nor false, so the check
    // fails.
    auto model_of = [&](const std::string& engine, const std::string& id) {
        const json status = json::parse(answer("model_setup_status", {{"engine", engine}}));
        for (const auto& m : status[0]["models"]) {
            if (m["id"] == id) return m;
        }
        return json();
    };
    // One byte is enough, since the status goes by the presence of the file and not its contents.
    write_file(store() / "Qwen_Qwen3.5-9B-Q4_K_M.gguf", "m");
    write_file(store() / "Qwen_Qwen3.5-4B-Q4_K_M.gguf", "m");
    // With both models there and no choice stored, the 9B model is the active one.
    EXPECT_EQ(model_of("llm", "qwen35-9b-q4")["active"], true);
    EXPECT_EQ(model_of("llm", "qwen35-9b-q4")["path"], (store() / "Qwen_Qwen3.5-9B-Q4_K_M.gguf").string());
    EXPECT_EQ(model_of("llm", "qwen35-4b-q4")["active"], false);
    // A choice elsewhere counts by its file name.
    write_file(dir->path() / "elsewhere" / "Qwen_Qwen3.5-4B-Q4_K_M.gguf", "m");
    // The stored choice is a full path outside the models folder. It matches the 4B entry by file
    // name, which takes the active mark from the 9B model.
    write_file(config() / "selected_model.txt", (dir->path() / "elsewhere" / "Qwen_Qwen3.5-4B-Q4_K_M.gguf").string());
    EXPECT_EQ(model_of("llm", "qwen35-4b-q4")["active"], true);
    EXPECT_EQ(model_of("llm", "qwen35-9b-q4")["active"], false);

    write_file(store() / "ggml-tiny.en.bin", "w");
    write_file(store() / "ggml-base.bin", "w");
    // Without a choice "base" is preferred to "tiny.en", although "tiny.en" comes first in the
    // catalogue.
    EXPECT_EQ(model_of("whisper", "base")["active"], true);
    EXPECT_EQ(model_of("whisper", "tiny.en")["active"], false);
    // For whisper the choice is stored as a model id, not a path, and the blanks and line break
    // around it are ignored.
    write_file(config() / "selected_whisper.txt", " tiny.en\n");
    EXPECT_EQ(model_of("whisper", "tiny.en")["active"], true);
    EXPECT_EQ(model_of("whisper", "base")["active"], false);
    EXPECT_EQ(model_of("whisper", "small")["downloaded"], false);

    EXPECT_EQ(model_of("tts", "kokoro-v1")["active"], false);
    write_file(store() / "kokoro-v1_0.onnx", "k");
    // A model of several files counts as downloaded when all of them are there.
    EXPECT_EQ(model_of("tts", "kokoro-v1")["downloaded"], false) << "the voice pack is missing";
    write_file(store() / "kokoro-voices.bin", "v");
    EXPECT_EQ(model_of("tts", "kokoro-v1")["active"], true);
}

TEST_F(ModelSetup, DeletingRemovesTheFilesAndAnEmptiedFolder) {
    const auto folder = store() / "embeddings-multilingual-e5-small";
    write_file(folder / "model.onnx", "m");
    write_file(folder / "tokenizer.json", "t");
    EXPECT_EQ(answer("delete_model", {{"id", "multilingual-e5-small"}}), "null");
    // Removing the two files empties the model's own folder, which then goes as well.
    EXPECT_FALSE(std::filesystem::exists(folder));
    write_file(store() / "ggml-base.part", "p");
    EXPECT_EQ(answer("delete_model", {{"id", "base"}}), "null");  // nothing there: no error
    // Deleting a model leaves its partial file alone, so an interrupted download can still be
    // resumed.
    EXPECT_TRUE(std::filesystem::exists(store() / "ggml-base.part"));
    EXPECT_EQ(error("delete_model", {{"id", "x"}}), "Unknown model: x");
}

TEST_F(ModelSetup, InstalledWhisperModelHonoursAChoiceThatIsPresent) {
    const auto a = dir->path() / "a";
    const auto b = dir->path() / "b";
    // The folders are filled so that the order of folders and the order of preference disagree:
    // "small" lies in the second folder and is still picked when nothing is chosen.
    write_file(b / "ggml-small.bin", "w");
    write_file(a / "ggml-base.en.bin", "w");
    EXPECT_EQ(llm::find_installed_whisper_model({a, b}, std::nullopt), "small");
    EXPECT_EQ(llm::find_installed_whisper_model({a, b}, "base.en"), "base.en");
    // A choice that is not installed is passed over, and so is the id of another engine's model in
    // the next check. Both fall back to the usual preference.
    EXPECT_EQ(llm::find_installed_whisper_model({a, b}, "large-v3"), "small");
    EXPECT_EQ(llm::find_installed_whisper_model({a, b}, "qwen35-9b-q4"), "small");
    // A folder that does not exist yields no model instead of an error.
    EXPECT_FALSE(llm::find_installed_whisper_model({dir->path() / "none"}, std::nullopt));
    EXPECT_FALSE(llm::read_selected_whisper());
    // A file of nothing but blanks counts as no choice, the same as a missing file.
    write_file(config() / "selected_whisper.txt", "  \n");
    EXPECT_FALSE(llm::read_selected_whisper());
}

TEST_F(ModelSetup, MachineCommands) {
    const auto info = json::parse(answer("detect_system"));
    EXPECT_EQ(info["apple_silicon"], false);
    EXPECT_EQ(info["gpu"], info["chip"]);
    // The command answers with a bare JSON number, so its text equals the printed value.
    EXPECT_EQ(answer("system_ram_gb"), std::to_string(llm::system_ram_gb()));
}

}  // namespace
}  // namespace vellumora::testing
