#pragma once
// The thirteen model files the program can download and run locally (whisper models, chat
// models for the local server, the Kokoro voice with its voice pack, the multilingual
// embeddings), which files each consists of and whether they are all present in the models
// folder; and the lookups of the whisper model that transcription uses.
//
// The catalogue is constant data. The whisper models carry the SHA-1 digests their publisher
// gives for its files, in place of a SHA-256 (none is published); the chat models, the voice and
// the embedding files carry no digest, since none is published for them, and their downloads are
// not verified (see README). No pinned revision of the hub's repositories is known: every file
// comes from "main".
//
// Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.hpp"
#include "core/json.hpp"
#include "llm/config.hpp"

namespace vellumora {
class JsonWriter;
class JsonIn;
}  // namespace vellumora

namespace vellumora::llm {

enum class Engine { Whisper, Llm, Tts, Embed };

inline constexpr std::string_view kEngineNames[] = {"whisper", "llm", "tts", "embed"};
[[nodiscard]] std::string_view engine_name(Engine engine);
// A string naming an engine exactly, or an object with that name as its one key and null.
[[nodiscard]] Result<Engine> read_engine(const JsonIn& in);

enum class EntryKind { SingleFile, WithVoicePack, FileSet };

// A file of the hub: a repository and the file's path in it.
struct HubFile {
    std::string_view repository;
    std::string_view path;
};

struct SetFile {
    HubFile source;
    std::string_view file_name;
    std::optional<std::string_view> sha256;
};

struct ModelCatalogEntry {
    EntryKind kind;
    std::string_view id;
    std::string_view display_name;
    std::string_view description;
    std::string_view file_name;
    std::optional<std::string_view> sha256;
    std::uint32_t size_mb;
    std::optional<std::uint8_t> min_ram_gb;
    bool recommended;
    Engine engine;
    HubFile source{};  // the main file (single file, model with voice pack)
    // Model with voice pack: the voices' folder in the repository, the voices in pack order,
    // the pack's file name.
    HubFile voices_folder{};
    std::span<const std::string_view> voices{};
    std::string_view voices_file{};
    // File set: the subfolder of the models folder and its files.
    std::string_view subfolder{};
    std::span<const SetFile> files{};
    // The publisher's SHA-1 of the main file, 40 lower-case hexadecimal characters, where it
    // gives no SHA-256.
    std::optional<std::string_view> sha1{};
};

// The digest a downloaded file is checked against.
enum class DigestKind { Sha256, Sha1 };
struct ExpectedDigest {
    DigestKind kind;
    std::string_view hex;
};
// The entry's SHA-256 when it has one, else its SHA-1, else none.
[[nodiscard]] std::optional<ExpectedDigest> expected_digest(const ModelCatalogEntry& entry);

inline constexpr std::size_t kVoiceBytes = 522'240;

[[nodiscard]] std::span<const ModelCatalogEntry> model_catalog();
// Exact, case-sensitive.
[[nodiscard]] const ModelCatalogEntry* model_catalog_entry(std::string_view id);
// Relative paths in the models folder: the file; the file and the voice pack; each file of the
// set below its subfolder.
[[nodiscard]] std::vector<std::filesystem::path> entry_files(const ModelCatalogEntry& entry);
// Every path of entry_files is a regular file below the models folder.
[[nodiscard]] bool entry_is_downloaded(const ModelsFolder& models, const ModelCatalogEntry& entry);
// The hub's address of a file: hub/<owner>/<repository>/resolve/<revision>/<path>.
[[nodiscard]] std::string hub_url(const HubFile& file);

// home/.config/vellumora/selected_whisper.txt.
inline constexpr std::string_view kSelectedWhisperFile = "selected_whisper.txt";
[[nodiscard]] std::filesystem::path selected_whisper_path();
// The saved whisper choice, trimmed; none when missing, unreadable or blank.
[[nodiscard]] std::optional<std::string> read_selected_whisper();
// `selected` when it names a whisper entry whose file is in one of the folders; else the first
// of large-v3, medium, medium.en, small, small.en, base, base.en, tiny.en whose file is.
[[nodiscard]] std::optional<std::string> find_installed_whisper_model(
    const std::vector<std::filesystem::path>& folders, const std::optional<std::string>& selected);

}  // namespace vellumora::llm

namespace vellumora {

template <>
struct ArgReader<llm::Engine> {
    static std::expected<llm::Engine, std::string> read(const Json& v);
};

}  // namespace vellumora
