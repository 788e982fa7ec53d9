/*
 * Answers questions about a constant table of downloadable models: which files an entry needs,
 * where each is fetched from, which digest applies and whether the files are on disk. Lookup hands
 * out a pointer into that table, never a copy. entry_files alone turns an entry's kind into paths,
 * and entry_is_downloaded tests exactly what it lists. The choice of a whisper model combines a
 * saved id with a fixed order of preference and looks at the folders again on each call.
 */
#include "llm/local_catalog.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/endpoints.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

// The hub's repositories the catalogue takes its files from: their owner and the revision the
// downloads are pinned to.
struct Repository {
    std::string_view name;
    std::string_view owner;
    std::string_view revision;
};

// hub_url finds a row by exact name, so a repository named in the catalogue must be spelled the
// same here. A name without a row gets an address with no owner part and the revision "main".
constexpr Repository kRepositories[] = {
    {"whisper.cpp", "vellumora", "main"},
    {"Qwen_Qwen3.5-4B-GGUF", "vellumora", "main"},
    {"Qwen_Qwen3.5-9B-GGUF", "vellumora", "main"},
    {"Meta-Llama-3.1-8B-Instruct-GGUF", "vellumora", "main"},
    {"Kokoro-82M-v1.0-ONNX", "vellumora", "main"},
    {"multilingual-e5-small", "vellumora", "main"},
};

// The catalogue entry holds only a span over this array, whose order is the pack order, so moving
// a name changes which place in the pack it stands for.
constexpr std::string_view kKokoroVoices[] = {
    "af_heart",   "af_bella", "af_nicole",   "af_sarah",  "af_sky",   "am_adam",
    "am_michael", "bf_emma",  "bf_isabella", "bm_george", "bm_lewis",
};

// The name on disk can differ from the name in the hub: onnx/model_quantized.onnx is stored as
// model.onnx, and entry_files looks for the latter.
constexpr SetFile kE5Files[] = {
    {{"multilingual-e5-small", "onnx/model_quantized.onnx"}, "model.onnx", std::nullopt},
    {{"multilingual-e5-small", "tokenizer.json"}, "tokenizer.json", std::nullopt},
};

using E = Engine;
using K = EntryKind;

// Builds a single-file row in which `file` serves both as the path in the repository and as the
// name on disk. The SHA-256 stays empty, so expected_digest goes on to the SHA-1.
constexpr ModelCatalogEntry whisper(std::string_view id, std::string_view name,
                                    std::string_view description, std::string_view file,
                                    std::uint32_t mb, bool recommended, std::string_view sha1) {
    return ModelCatalogEntry{.kind = K::SingleFile,
                             .id = id,
                             .display_name = name,
                             .description = description,
                             .file_name = file,
                             .sha256 = std::nullopt,
                             .size_mb = mb,
                             .min_ram_gb = std::nullopt,
                             .recommended = recommended,
                             .engine = E::Whisper,
                             .source = HubFile{"whisper.cpp", file},
                             .sha1 = sha1};
}

// The whisper digests are the SHA-1 figures the publisher of the ggml whisper models lists for
// each file in the models/README.md of its whisper repository.
const ModelCatalogEntry kCatalog[] = {
    whisper("tiny.en", "Whisper Tiny (EN)", "Fastest, lowest accuracy \u2014 good first download.",
            "ggml-tiny.en.bin", 75, true, "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"),
    whisper("base.en", "Whisper Base (EN)", "Fast, decent accuracy.", "ggml-base.en.bin", 142,
            false, "137c40403d78fd54d454da0f9bd998f78703390c"),
    whisper("small.en", "Whisper Small (EN)", "Balanced speed and accuracy.", "ggml-small.en.bin",
            466, false, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"),
    whisper("medium.en", "Whisper Medium (EN)", "Slower, higher accuracy.", "ggml-medium.en.bin",
            1457, false, "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"),
    whisper("base", "Whisper Base (multilingual)", "Fast, decent accuracy \u2014 any language.",
            "ggml-base.bin", 142, false, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"),
    whisper("small", "Whisper Small (multilingual)",
            "Balanced speed and accuracy \u2014 any language.", "ggml-small.bin", 466, false,
            "55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
    whisper("medium", "Whisper Medium (multilingual)",
            "Slower, higher accuracy \u2014 any language.", "ggml-medium.bin", 1533, false,
            "fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
    whisper("large-v3", "Whisper Large v3", "Best accuracy, multilingual.", "ggml-large-v3.bin",
            3094, false, "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
    {K::SingleFile, "qwen35-4b-q4", "Qwen 3.5 4B (Q4_K_M)",
     "Low-RAM chat model \u2014 works on 8 GB Macs.", "Qwen_Qwen3.5-4B-Q4_K_M.gguf", std::nullopt,
     2873, 8, false, E::Llm, HubFile{"Qwen_Qwen3.5-4B-GGUF", "Qwen_Qwen3.5-4B-Q4_K_M.gguf"}},
    {K::SingleFile, "qwen35-9b-q4", "Qwen 3.5 9B (Q4_K_M)",
     "Recommended \u2014 best balance of quality and speed.", "Qwen_Qwen3.5-9B-Q4_K_M.gguf",
     std::nullopt, 5883, 16, true, E::Llm,
     HubFile{"Qwen_Qwen3.5-9B-GGUF", "Qwen_Qwen3.5-9B-Q4_K_M.gguf"}},
    {K::SingleFile, "llama31-8b-q4", "Llama 3.1 8B (Q4_K_M)", "Alternative general model.",
     "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf", std::nullopt, 4700, 12, false, E::Llm,
     HubFile{"Meta-Llama-3.1-8B-Instruct-GGUF", "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf"}},
    {K::WithVoicePack, "kokoro-v1", "Kokoro 82M (v1.0)",
     "Offline neural voice \u2014 11 English voices.", "kokoro-v1_0.onnx", std::nullopt, 86,
     std::nullopt, true, E::Tts, HubFile{"Kokoro-82M-v1.0-ONNX", "onnx/model_quantized.onnx"},
     HubFile{"Kokoro-82M-v1.0-ONNX", "voices"}, kKokoroVoices, "kokoro-voices.bin"},
    {K::FileSet,
     "multilingual-e5-small",
     "Multilingual embeddings (e5-small)",
     "Lets AI chat search your library across languages \u2014 ask in Korean, find English "
     "subtitles.",
     "model.onnx",
     std::nullopt,
     129,
     std::nullopt,
     true,
     E::Embed,
     HubFile{},
     HubFile{},
     {},
     {},
     "embeddings-multilingual-e5-small",
     kE5Files},
};

// Larger models come first, and at equal size the multilingual file precedes the English-only one.
// A whisper entry added to the catalogue but not here is found only when it is the saved choice.
constexpr std::string_view kWhisperPreference[] = {
    "large-v3", "medium", "medium.en", "small", "small.en", "base", "base.en", "tiny.en",
};

}  // namespace

// The enumerator's value is the index, so kEngineNames must keep the order of Engine: Engine::Tts
// is 2 and gives "tts". read_engine relies on the same order in the other direction.
std::string_view engine_name(Engine engine) { return kEngineNames[static_cast<int>(engine)]; }

Result<Engine> read_engine(const JsonIn& in) {
    const std::size_t i = TRY(in.variant(kEngineNames));
    return static_cast<Engine>(i);
}

std::span<const ModelCatalogEntry> model_catalog() { return kCatalog; }

// The result points at static data that the caller does not own. An unknown id gives null, which
// has to be tested before use.
const ModelCatalogEntry* model_catalog_entry(std::string_view id) {
    for (const auto& e : kCatalog) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

std::optional<ExpectedDigest> expected_digest(const ModelCatalogEntry& entry) {
    if (entry.sha256) return ExpectedDigest{DigestKind::Sha256, *entry.sha256};
    if (entry.sha1) return ExpectedDigest{DigestKind::Sha1, *entry.sha1};
    return std::nullopt;
}

// "kokoro-v1" gives kokoro-v1_0.onnx and kokoro-voices.bin; the embedding set gives model.onnx and
// tokenizer.json, both below embeddings-multilingual-e5-small.
std::vector<fs::path> entry_files(const ModelCatalogEntry& entry) {
    switch (entry.kind) {
        case EntryKind::SingleFile:
            return {fs::path(entry.file_name)};
        case EntryKind::WithVoicePack:
            return {fs::path(entry.file_name), fs::path(entry.voices_file)};
        case EntryKind::FileSet: {
            std::vector<fs::path> out;
            for (const auto& f : entry.files)
                out.push_back(fs::path(entry.subfolder) / f.file_name);
            return out;
        }
    }
    // Not reached for the three enumerators, each of which returns above.
    return {};
}

// One absent file is enough for false: model.onnx without tokenizer.json does not count as
// downloaded. Only presence is tested here, not size or digest.
bool entry_is_downloaded(const ModelsFolder& models, const ModelCatalogEntry& entry) {
    const fs::path& dir = models.dir;
    for (const auto& rel : entry_files(entry)) {
        // A model is a file: a folder or a device under its name is not one.
        if (!is_regular_file_path(dir / rel)) return false;
    }
    return true;
}

std::string hub_url(const HubFile& file) {
    // The configured address may end in slashes; they are stripped so that the joined address has
    // no doubled one. For ggml-base.bin the result ends in whisper.cpp/resolve/main/ggml-base.bin.
    std::string hub = endpoints().model_hub;
    while (!hub.empty() && hub.back() == '/') hub.pop_back();
    for (const auto& r : kRepositories) {
        if (r.name == file.repository) {
            return fmt::format("{}/{}/{}/resolve/{}/{}", hub, r.owner, r.name, r.revision,
                               file.path);
        }
    }
    return fmt::format("{}/{}/resolve/main/{}", hub, file.repository, file.path);
}

fs::path selected_whisper_path() { return config_dir() / kSelectedWhisperFile; }

// The text is not checked against the catalogue here; find_installed_whisper_model ignores an id
// that it cannot use.
std::optional<std::string> read_selected_whisper() {
    std::ifstream in(selected_whisper_path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // Streaming an empty file sets the fail bit of ss, not of in; the text is then empty and the
    // blank test below returns none.
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string trimmed = trim_unicode(ss.str());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> find_installed_whisper_model(
    const std::vector<fs::path>& folders, const std::optional<std::string>& selected) {
    // The folders are alternatives: the file needs to be in only one of them.
    auto present = [&](const ModelCatalogEntry& e) {
        for (const auto& folder : folders) {
            if (path_exists(folder / e.file_name)) return true;
        }
        return false;
    };
    // The engine test keeps a saved id such as "qwen35-9b-q4", which is in the catalogue but is a
    // chat model, from being returned. A saved choice that fails any test is passed over without
    // an error: with "small" saved but only the base and tiny.en files present, the loop below
    // returns "base".
    if (selected) {
        const auto* e = model_catalog_entry(*selected);
        if (e != nullptr && e->engine == Engine::Whisper && present(*e)) return std::string(e->id);
    }
    // No engine test is needed, since the preference list names whisper entries only.
    for (auto id : kWhisperPreference) {
        const auto* e = model_catalog_entry(id);
        if (e != nullptr && present(*e)) return std::string(id);
    }
    return std::nullopt;
}

}  // namespace vellumora::llm

namespace vellumora {

std::expected<llm::Engine, std::string> ArgReader<llm::Engine>::read(const Json& v) {
    // The callback returns no value of its own, so the engine leaves it through this variable. The
    // initial Whisper never reaches the caller on failure, because the error text is returned
    // instead.
    llm::Engine engine = llm::Engine::Whisper;
    auto r = read_json_value(v, [&](const JsonIn& in) -> Result<void> {
        engine = TRY(llm::read_engine(in));
        return {};
    });
    if (!r) return std::unexpected(r.error().text());
    return engine;
}

}  // namespace vellumora
