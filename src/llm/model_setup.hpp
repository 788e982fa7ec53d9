#pragma once
// What the model set-up screen shows: for each engine whether its program is present and which
// catalogue models are downloaded and in use; deleting a model; the machine's memory and chip.
//
// On this platform the memory is MemTotal of /proc/meminfo and the chip the first "model name"
// of /proc/cpuinfo; there is no Apple processor, and the graphics name is the chip's.
//
// Blocking (the program lookups start programs); safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "llm/local_catalog.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::llm {

struct DownloadableModel {
    const ModelCatalogEntry* entry = nullptr;
    bool downloaded = false;
    bool active = false;
    std::optional<std::string> path;
};

struct EngineSetupStatus {
    Engine engine = Engine::Whisper;
    bool has_binary = false;
    std::vector<DownloadableModel> models;
};

struct SystemInfo {
    std::uint32_t ram_gb = 0;
    bool apple_silicon = false;
    std::string chip;
    std::string gpu;
};

void write_json(JsonWriter& w, const DownloadableModel& m);
void write_json(JsonWriter& w, const EngineSetupStatus& s);
void write_json(JsonWriter& w, const SystemInfo& s);

// The given engine, or all four in the order whisper, llm, tts, embed.
[[nodiscard]] std::vector<EngineSetupStatus> model_setup_status(const ModelsFolder& models,
                                                                std::optional<Engine> engine);
[[nodiscard]] EngineSetupStatus engine_setup_status(const ModelsFolder& models, Engine engine);
[[nodiscard]] DownloadableModel model_entry_status(const ModelsFolder& models,
                                                   const ModelCatalogEntry& entry);
// The whisper model transcription would use from the models folder.
[[nodiscard]] std::optional<std::string> active_whisper_model_id(const ModelsFolder& models);
// Removes the entry's files (and a file set's emptied folder); failures are ignored. Left-over
// ".part" files stay. "Unknown model: {id}".
[[nodiscard]] Result<void> delete_model(const ModelsFolder& models, const std::string& id);
[[nodiscard]] SystemInfo detect_system();
[[nodiscard]] std::uint32_t system_ram_gb();

// The whole gigabytes of a /proc/meminfo text's MemTotal; 0 when it has none.
[[nodiscard]] std::uint32_t ram_gb_from_meminfo(std::string_view meminfo);
// The first "model name" of a /proc/cpuinfo text; "" when it has none.
[[nodiscard]] std::string chip_from_cpuinfo(std::string_view cpuinfo);

}  // namespace vellumora::llm
