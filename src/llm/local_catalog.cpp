#include "llm/local_catalog.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text.hpp"
#include "llm/config.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

constexpr ModelCatalogEntry kCatalog[] = {
    {"tiny.en", "ggml-tiny.en.bin", 75, Engine::Whisper},
    {"base.en", "ggml-base.en.bin", 142, Engine::Whisper},
    {"small.en", "ggml-small.en.bin", 466, Engine::Whisper},
    {"medium.en", "ggml-medium.en.bin", 1457, Engine::Whisper},
    {"base", "ggml-base.bin", 142, Engine::Whisper},
    {"small", "ggml-small.bin", 466, Engine::Whisper},
    {"medium", "ggml-medium.bin", 1533, Engine::Whisper},
    {"large-v3", "ggml-large-v3.bin", 3094, Engine::Whisper},
    {"qwen35-4b-q4", "Qwen_Qwen3.5-4B-Q4_K_M.gguf", 2873, Engine::Llm},
    {"qwen35-9b-q4", "Qwen_Qwen3.5-9B-Q4_K_M.gguf", 5883, Engine::Llm},
    {"llama31-8b-q4", "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf", 4700, Engine::Llm},
    {"kokoro-v1", "kokoro-v1_0.onnx", 86, Engine::Tts},
    {"multilingual-e5-small", "model.onnx", 129, Engine::Embed},
};

constexpr std::string_view kWhisperPreference[] = {
    "large-v3", "medium", "medium.en", "small", "small.en", "base", "base.en", "tiny.en",
};

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

const ModelCatalogEntry* model_catalog_entry(std::string_view id) {
    for (const auto& e : kCatalog) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

fs::path selected_whisper_path() { return config_dir() / "selected_whisper.txt"; }

std::optional<std::string> read_selected_whisper() {
    std::ifstream in(selected_whisper_path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string trimmed = trim_unicode(ss.str());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> find_installed_whisper_model(const std::vector<fs::path>& folders,
                                                        const std::optional<std::string>& selected) {
    auto present = [&](const ModelCatalogEntry& e) {
        for (const auto& folder : folders) {
            if (file_exists(folder / e.file_name)) return true;
        }
        return false;
    };
    if (selected) {
        const auto* e = model_catalog_entry(*selected);
        if (e != nullptr && e->engine == Engine::Whisper && present(*e)) return std::string(e->id);
    }
    for (auto id : kWhisperPreference) {
        const auto* e = model_catalog_entry(id);
        if (e != nullptr && present(*e)) return std::string(id);
    }
    return std::nullopt;
}

}  // namespace vellumora::llm
