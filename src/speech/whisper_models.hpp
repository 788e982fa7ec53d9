#pragma once
// The whisper model files: the eight downloadable models, where model files are looked for,
// the learner's choice ("selected_whisper.txt", kept by the language-model area), downloads from
// the model hub with progress, and the lookups that turn what is installed into a model to use.
//
// Lookups only look at the file system and may run at any time, also during a download (which
// shows the file only once it is complete). download_whisper_model blocks on the network: run it
// on a task. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.hpp"
#include "core/result.hpp"
#include "llm/config.hpp"

namespace vellumora::speech {

struct WhisperCatalogRow {
    std::string_view id;
    std::string_view file_name;
    std::uint32_t size_mb;
};

// tiny.en, base.en, base, small.en, small, medium.en, medium, large-v3 (this order matters).
[[nodiscard]] std::span<const WhisperCatalogRow> whisper_catalog();

// One row of check_whisper_setup: {"id", "file_name", "size_mb", "downloaded"}.
struct WhisperModelFile {
    std::string id;
    std::string file_name;
    std::uint32_t size_mb = 0;
    bool downloaded = false;
};
void write_json(JsonWriter& w, const WhisperModelFile& f);
// {"models": [...]}.
struct WhisperSetup {
    std::vector<WhisperModelFile> models;
};
void write_json(JsonWriter& w, const WhisperSetup& s);

// The payload of "whisper-model-download": {"downloaded_mb", "total_mb", "percent"}; the length
// unknown (0) gives total 0 and percent 0.
struct WhisperDownloadProgress {
    double downloaded_mb = 0;
    double total_mb = 0;
    std::uint64_t percent = 0;
};
void write_json(JsonWriter& w, const WhisperDownloadProgress& p);
[[nodiscard]] WhisperDownloadProgress download_progress(std::uint64_t received,
                                                        std::uint64_t expected);

// The application cache folder's "models".
[[nodiscard]] std::filesystem::path whisper_cache_models_dir();

// Each row, downloaded when its file is in the models folder or in the whisper cache folder.
[[nodiscard]] WhisperSetup check_whisper_setup(const llm::ModelsFolder& models);

// The model must be a whisper model of the general catalogue whose file is in the models folder;
// the id is then written as the whole choice file. Errors: "Unknown model: {id}", "{id} is not a
// Whisper model", "{id} is not downloaded yet", "Save selection: {why}".
[[nodiscard]] Result<void> set_active_whisper_model(const llm::ModelsFolder& models,
                                                    const std::string& id);

// The file names to try for a language, best first: for "en" the turbo and large models, then
// the English ones, then the multilingual ones; for any other code only multilingual ones.
[[nodiscard]] std::vector<std::string_view> whisper_model_preference(std::string_view language);

// The first existing file of whisper_model_preference in the models folder, then "{home}/
// whisper.cpp/models", "{home}/.cache/whisper" and "/opt/homebrew/share/whisper.cpp" (an earlier
// folder wins over a better model in a later one). Errors: "No Whisper model found" (for "en"),
// "multilingual-model-missing: no multilingual Whisper model installed (language: {code})".
[[nodiscard]] Result<std::string> find_whisper_model(const llm::ModelsFolder& models,
                                                     std::string_view language);

// ---- Downloads

// The address the model files are fetched from: the setting "whisper_model_hub_base" when it is
// set, else the public hub's whisper.cpp owner folder. A file's address is the base followed by
// "whisper.cpp/resolve/main/" and its file name.
inline constexpr std::string_view kDefaultWhisperHubBase = "https://huggingface.co/ggerganov/";
inline constexpr std::string_view kWhisperHubSetting = "whisper_model_hub_base";
[[nodiscard]] std::string whisper_model_url(std::string_view base, std::string_view file_name);

// The models whose download is running, so that one model is fetched once at a time.
class WhisperDownloads {
  public:
    // False when `id` is being fetched already.
    [[nodiscard]] bool begin(const std::string& id);
    void end(const std::string& id);

  private:
    std::mutex lock;
    std::set<std::string> running;
};

// What a download needs from outside: the body of a GET, piece by piece.
struct DownloadSink {
    // The expected length (from Content-Length, or none).
    std::function<void(std::optional<std::uint64_t>)> on_length;
    // The Content-Type, when the reply names one (may be left empty).
    std::function<void(std::string_view)> on_type;
    // A piece of the body; false stops the transfer.
    std::function<bool(std::string_view)> on_piece;
};
// One GET of `url` feeding `sink`; errors name the failure: {"request", why} before any reply,
// {"status", code} for a reply outside 200-299, {"stream", why} when the body breaks off.
struct FetchError {
    enum class Kind { Request, Status, Stream };
    Kind kind = Kind::Request;
    std::string text;
    int status = 0;
};
using Fetch =
    std::function<std::expected<void, FetchError>(const std::string& url, DownloadSink& sink)>;

// The fetch over HTTP(S): redirects followed (at most five, http and https only), a connection
// within 10 s, and no total limit while bytes flow; a peer that sends nothing for a minute ends
// the download.
[[nodiscard]] std::expected<void, FetchError> http_fetch(const std::string& url, DownloadSink& sink);

// Downloads the catalogue model `model_id` into the models folder (see the .cpp file for the
// steps): progress after every piece; a unique temporary file beside the target, its length
// checked against the announced one, renamed over the target only when complete. A model whose
// file exists already is done at once. Errors: "Unknown model: {id}", "A download of {id} is
// already running", "Download failed: {why}", "HTTP {status}: {url}", "Stream error: {why}",
// "Download of {file} incomplete: {n} of {m} bytes", and the system's text for file errors.
[[nodiscard]] Result<void> download_whisper_model(
    WhisperDownloads& downloads, const llm::ModelsFolder& models, const std::string& model_id,
    std::string_view hub_base, const Fetch& fetch,
    const std::function<void(const WhisperDownloadProgress&)>& progress);

}  // namespace vellumora::speech
