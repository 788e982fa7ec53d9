#pragma once
// Downloads of the local catalogue's models from the model hub: each file resumes from its
// ".part" file with a range request, is tested for free disk space before it is written and,
// where the catalogue gives a digest, compared with it (its SHA-256, or the SHA-1 a publisher
// gives in its place) before it takes its final name.
// The Kokoro voices are fetched one by one and packed into one voice file.
//
// A download runs on the calling thread (the command's task) until it has finished, failed or
// been cancelled; its cancel flag wakes it at once, a stalled read included. Downloads of
// different models may run at once; a second one of the same model is refused, in this process
// and in another.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "llm/llm_state.hpp"
#include "llm/local_catalog.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::llm {

// The payload of "model-download".
struct ModelDownloadProgress {
    std::string id;
    std::uint64_t done = 0;
    std::uint64_t expected = 0;
};

// {"id","downloaded_mb","total_mb","percent","stage":"downloading"}.
void write_json(JsonWriter& w, const ModelDownloadProgress& p);

// Bytes done so far and bytes expected in all.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t expected)>;

// A new flag under `id`; "Download already in progress: {id}" while one runs.
[[nodiscard]] Result<std::shared_ptr<AbortSignal>> register_download(ModelDownloadState& state,
                                                                     const std::string& id);
void unregister_download(ModelDownloadState& state, const std::string& id);
// Raises the flag of the download of `id`, if one runs.
void cancel_model_download(ModelDownloadState& state, const std::string& id);

// What a downloaded file's size may be: once the announced length or the bytes read pass
// `at_most` the download stops; a finished file under `at_least` bytes is refused. 0: no bound.
// Either way the ".part" file is removed, so an endless or a wrong body never becomes a model.
struct SizeBounds {
    std::uint64_t at_most = 0;
    std::uint64_t at_least = 0;
};
// Twice `size_mb` catalogue megabytes at most and, for a file that is the whole entry, half of
// them at least (a file of a set or the model of a voice-pack entry has no lower bound).
[[nodiscard]] SizeBounds size_bounds(std::uint64_t size_mb, bool whole_entry);
// The bytes a catalogue megabyte stands for in size_bounds: 1 MiB, or what a test sets for the
// small files of its stand-in hub (0: no bounds; also from the environment variable
// VELLUMORA_CATALOGUE_MEGABYTE at the first use). Any thread.
void set_catalogue_megabyte(std::uint64_t bytes);

// The download's error texts for a body that cannot be the model.
inline constexpr std::string_view kWebPageBody =
    "Download failed: the server sent a web page instead of the model";
[[nodiscard]] std::string too_large_text(std::uint64_t at_most);
[[nodiscard]] std::string too_small_text(std::uint64_t got);
// True for a Content-Type naming an HTML page (a sign-in portal, an error page).
[[nodiscard]] bool is_web_page_type(std::string_view content_type);

// One file into `dest`, resuming from its ".part" file (the destination's extension replaced by
// "part"), which it holds locked (flock) from before the request until the file has its final
// name, so a download of the same file by another process is refused, not interleaved. Errors:
// "Download already in progress: <file name>", "Download failed: ...", "HTTP 404 Not Found:
// <url>", "Not enough free disk space for this download.", "Stream error: ...", "cancelled",
// "Checksum mismatch (expected X, got Y)", kWebPageBody, too_large_text, too_small_text, "{dest}
// is in the way: it is not a file", and the system's text for file operations. The digest covers
// the whole file, the resumed bytes included; on a mismatch the ".part" file is deleted, as is a
// ".part" that is still empty when the download fails or that cannot be the file (a web page, a
// body out of `bounds`). A regular file already at `dest` counts as downloaded.
[[nodiscard]] Result<void> download_file(const std::string& url, const std::filesystem::path& dest,
                                         const std::optional<ExpectedDigest>& digest,
                                         const AbortSignal& cancel,
                                         const DownloadProgress& progress,
                                         const SizeBounds& bounds = {});

// The whole download of one entry into the models folder.
[[nodiscard]] Result<void> run_model_download(const ModelsFolder& models,
                                              const ModelCatalogEntry& entry,
                                              const AbortSignal& cancel,
                                              const DownloadProgress& progress);

// "Unknown model: {id}", then run_model_download under the id's flag.
[[nodiscard]] Result<void> download_model(
    ModelDownloadState& state, const ModelsFolder& models, const std::string& id,
    const std::function<void(const ModelDownloadProgress&)>& emit);

// The voices in catalogue order, one after the other; each must be exactly 522,240 bytes.
[[nodiscard]] Result<std::string> assemble_voice_pack(const std::vector<std::string>& voices,
                                                      std::span<const std::string_view> names);

// The digest of the whole file in lower-case hexadecimal.
[[nodiscard]] Result<std::string> file_digest(const std::filesystem::path& path, DigestKind kind);
[[nodiscard]] Result<std::string> file_sha256(const std::filesystem::path& path);
[[nodiscard]] std::uint64_t file_size_bytes(const std::filesystem::path& path);
// Free bytes of the folder's volume >= needed + needed / 20; true when they cannot be read.
[[nodiscard]] bool has_free_space(const std::filesystem::path& folder, std::uint64_t needed);

}  // namespace vellumora::llm
