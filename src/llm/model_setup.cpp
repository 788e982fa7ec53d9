/*
 * Builds the state of the set-up screen by joining the model catalogue with what is found on disk
 * and in the saved selections, and writes it as JSON. A request for one engine or for all goes
 * through engine_setup_status, which looks for the engine's program and has model_entry_status
 * judge each of its catalogue entries. Nothing is cached here, so a status asked for after
 * delete_model looks at the disk again. The machine's figures come from two pure text parsers that
 * are fed the /proc files.
 */
#include "llm/model_setup.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/local_server.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

// The order here is the order of the answer when no engine is named; an engine left out of this
// list would be missing from it.
constexpr Engine kAllEngines[] = {Engine::Whisper, Engine::Llm, Engine::Tts, Engine::Embed};

// Reads to the end of the stream without asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives "", which the parsers below turn into 0 and "".
std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// The entry pointer is followed unchecked, so it must be set, as model_entry_status does.
void write_json(JsonWriter& w, const DownloadableModel& m) {
    const auto& e = *m.entry;
    w.begin_object();
    w.member("id", e.id);
    w.member("engine", engine_name(e.engine));
    w.member("display_name", e.display_name);
    w.member("description", e.description);
    w.member("size_mb", static_cast<std::int64_t>(e.size_mb));
    w.member("recommended", e.recommended);
    // The key is written in both cases, with null for an entry that states no minimum, so a reader
    // finds the same members in each model.
    if (e.min_ram_gb) {
        w.member("min_ram_gb", static_cast<std::int64_t>(*e.min_ram_gb));
    } else {
        w.key("min_ram_gb");
        w.null();
    }
    w.member("downloaded", m.downloaded);
    w.member("active", m.active);
    w.member("path", m.path);
    w.end_object();
}

void write_json(JsonWriter& w, const EngineSetupStatus& s) {
    w.begin_object();
    w.member("engine", engine_name(s.engine));
    w.member("has_binary", s.has_binary);
    w.member("models", s.models);
    w.end_object();
}

void write_json(JsonWriter& w, const SystemInfo& s) {
    w.begin_object();
    w.member("ram_gb", static_cast<std::int64_t>(s.ram_gb));
    w.member("apple_silicon", s.apple_silicon);
    w.member("chip", s.chip);
    w.member("gpu", s.gpu);
    w.end_object();
}

std::optional<std::string> active_whisper_model_id(const ModelsFolder& models) {
    return find_installed_whisper_model({models.dir}, read_selected_whisper());
}

// The result keeps a pointer to the entry, not a copy, so the entry must outlive it.
DownloadableModel model_entry_status(const ModelsFolder& models, const ModelCatalogEntry& entry) {
    DownloadableModel m;
    m.entry = &entry;
    m.downloaded = entry_is_downloaded(models, entry);
    // Without its files an entry is never active and has no path, even if it is still the saved
    // selection.
    if (!m.downloaded) return m;
    // A file set is shown by the path of its first file.
    m.path = path_text(models.dir / entry_files(entry).front());
    switch (entry.engine) {
        case Engine::Llm: {
            // The saved selection comes first and the folder's default stands in for it. The value
            // is a path while the entry has a file name, so the ends are compared: "/m/a.gguf"
            // matches the entry "a.gguf".
            auto current = read_selected_model();
            if (!current) current = default_model_path(models);
            m.active = current && current->ends_with(entry.file_name);
            break;
        }
        case Engine::Tts:
        case Engine::Embed:
            // There is no selection to consult for these engines: downloaded means in use.
            m.active = true;
            break;
        case Engine::Whisper:
            m.active = active_whisper_model_id(models) == entry.id;
            break;
    }
    return m;
}

EngineSetupStatus engine_setup_status(const ModelsFolder& models, Engine engine) {
    EngineSetupStatus s;
    s.engine = engine;
    switch (engine) {
        case Engine::Llm:
            s.has_binary = find_server_binary().has_value();
            break;
        case Engine::Tts:
            s.has_binary = find_espeak_ng().has_value();
            break;
        case Engine::Whisper:
        case Engine::Embed:
            // No program is looked up for these two engines, so they are reported as ready.
            s.has_binary = true;
            break;
    }
    for (const auto& entry : model_catalog()) {
        if (entry.engine == engine) s.models.push_back(model_entry_status(models, entry));
    }
    return s;
}

std::vector<EngineSetupStatus> model_setup_status(const ModelsFolder& models,
                                                  std::optional<Engine> engine) {
    std::vector<EngineSetupStatus> out;
    if (engine) {
        out.push_back(engine_setup_status(models, *engine));
        return out;
    }
    for (auto e : kAllEngines) out.push_back(engine_setup_status(models, e));
    return out;
}

// Stops at the first file that cannot be removed. Files before it are already gone, and since
// missing files are skipped, a repeated call goes on with the rest.
Result<void> delete_model(const ModelsFolder& models, const std::string& id) {
    const auto* entry = model_catalog_entry(id);
    if (entry == nullptr) return fail("Unknown model: " + id);
    for (const auto& rel : entry_files(*entry)) {
        const fs::path file = models.dir / rel;
        std::error_code ec;
        // The link itself is examined, not its target, so a link whose target is gone still counts
        // as present and is removed; the target is left alone.
        const auto status = fs::symlink_status(file, ec);
        if (ec || !fs::exists(status)) continue;
        // Only model files are removed: anything else under the name is not ours to delete.
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            return fail(fmt::format("Cannot delete {}: it is not a model file", path_text(file)));
        }
        // remove also returns false without an error when the file vanished in the meantime, which
        // is no failure.
        if (!fs::remove(file, ec) && ec) {
            return fail(fmt::format("Cannot delete {}: {}", path_text(file), ec.message()));
        }
    }
    if (entry->kind == EntryKind::FileSet) {
        std::error_code ec;
        // remove does not delete a folder that still holds something; that error is dropped on
        // purpose, as the model's own files are gone by now.
        fs::remove(models.dir / entry->subfolder, ec);  // only an empty folder goes
    }
    return {};
}

// The figure is in KiB and is rounded down: "MemTotal: 16303428 kB" is about 15.5 GiB and gives
// 15. A number that cannot be read gives 0, like a missing line.
std::uint32_t ram_gb_from_meminfo(std::string_view meminfo) {
    std::istringstream in{std::string(meminfo)};
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        if (!l.starts_with("MemTotal:")) continue;
        l = trim_ascii(l.substr(9));
        const auto space = l.find(' ');
        const std::string_view number = l.substr(0, space);
        std::uint64_t kib = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), kib);
        if (ec != std::errc()) return 0;
        return static_cast<std::uint32_t>(kib * 1024 / (1ull << 30));
    }
    return 0;
}

std::string chip_from_cpuinfo(std::string_view cpuinfo) {
    std::istringstream in{std::string(cpuinfo)};
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        if (!l.starts_with("model name")) continue;
        const auto colon = l.find(':');
        // A line without a colon is passed over and the search goes on. The cut is at the first
        // colon, so later ones stay part of the name.
        if (colon == std::string_view::npos) continue;
        return std::string(trim_ascii(l.substr(colon + 1)));
    }
    return {};
}

std::uint32_t system_ram_gb() { return ram_gb_from_meminfo(read_text("/proc/meminfo")); }

SystemInfo detect_system() {
    SystemInfo s;
    s.ram_gb = system_ram_gb();
    s.apple_silicon = false;
    // The bytes of /proc are made valid UTF-8 here because write_json puts them into JSON text.
    s.chip = to_valid_utf8(chip_from_cpuinfo(read_text("/proc/cpuinfo")));
    s.gpu = s.chip;
    return s;
}

}  // namespace vellumora::llm
