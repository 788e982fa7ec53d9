#pragma once
// The models the program can download and run locally, by id: the eight whisper models and the
// other kinds of model file the program knows; and the lookups of the whisper model that
// transcription uses. The catalogue is constant data. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::llm {

enum class Engine { Whisper, Llm, Tts, Embed };

struct ModelCatalogEntry {
    std::string_view id;
    std::string_view file_name;
    std::uint32_t size_mb;
    Engine engine;
};

// Exact, case-sensitive; nullptr for an unknown id.
[[nodiscard]] const ModelCatalogEntry* model_catalog_entry(std::string_view id);

// home/.config/vellumora/selected_whisper.txt.
[[nodiscard]] std::filesystem::path selected_whisper_path();
// The saved whisper choice, trimmed; none when missing, unreadable or blank.
[[nodiscard]] std::optional<std::string> read_selected_whisper();
// `selected` when it names a whisper entry whose file is in one of the folders; else the first
// of large-v3, medium, medium.en, small, small.en, base, base.en, tiny.en whose file is.
[[nodiscard]] std::optional<std::string> find_installed_whisper_model(
    const std::vector<std::filesystem::path>& folders, const std::optional<std::string>& selected);

}  // namespace vellumora::llm
