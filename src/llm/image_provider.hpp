#pragma once
// Pictures for vocabulary cards from a cloud image model (the OpenAI images API or Gemini's
// generateContent): the picture settings in "image_generation.json" (configuration folder), the
// request configuration with the stored key, and generate_image, which retries passing failures
// once, decodes the picture, tells its format and maps every failure to a ProviderError.
//
// generate_image blocks on the calling thread; everything is safe from any thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/provider_error.hpp"

namespace vellumora {
class JsonWriter;
class JsonIn;
}  // namespace vellumora
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::llm {

enum class ImageBackend { OpenAi, Gemini };
enum class ImageStyle { Illustration, Photo, LineDrawing };

struct ImageSettings {
    ImageBackend backend = ImageBackend::OpenAi;
    std::string model;
    std::string quality = "medium";
    ImageStyle style = ImageStyle::Illustration;
    friend bool operator==(const ImageSettings&, const ImageSettings&) = default;
};

inline constexpr std::string_view kImageSettingsFile = "image_generation.json";

[[nodiscard]] std::string_view image_backend_name(ImageBackend b);
[[nodiscard]] std::string_view image_style_name(ImageStyle s);

[[nodiscard]] Result<void> read_image_settings(const JsonIn& in, ImageSettings& out);
// The file's text (only white space may follow the record).
[[nodiscard]] Result<ImageSettings> parse_image_settings(std::string_view text);
// The compact form of command results.
void write_json(JsonWriter& w, const ImageSettings& s);
// The file's form: indented by two spaces, no line end after the closing brace.
[[nodiscard]] Result<std::string> image_settings_text(const ImageSettings& s);

// `model` trimmed; a `quality` other than exactly "low", "medium" or "high" becomes "medium".
[[nodiscard]] ImageSettings normalize_image_settings(ImageSettings s);
// The settings in the file, normalised; the defaults when it is missing or does not read.
[[nodiscard]] ImageSettings load_image_settings();
// Normalises, replaces the file, returns what was saved ("write {file}: ...", "serialize: ...").
[[nodiscard]] Result<ImageSettings> save_image_settings(const ImageSettings& settings);

inline constexpr std::string_view kDefaultOpenAiImageModel = "gpt-image-2.6-flare";
inline constexpr std::string_view kDefaultGeminiImageModel = "gemini-nano-banana-2.1";

struct ImageProviderConfig {
    ImageBackend backend = ImageBackend::OpenAi;
    std::string base_url;
    std::string model;
    std::string quality;
    std::optional<std::string> api_key;
};

// The configuration for the settings' backend with its key. Errors: the credential store's
// text; "No OpenAI API key — add one in Settings → AI Providers to generate pictures." (or
// "Gemini").
[[nodiscard]] Result<ImageProviderConfig> image_provider_defaults(
    platform::CredentialStore& secrets);

struct GeneratedImage {
    std::string bytes;
    std::string_view extension;  // "jpg", "png" or "webp"
};

// "jpg", "png", "webp" by the bytes' signature; none for anything else.
[[nodiscard]] std::optional<std::string_view> image_format(std::string_view bytes);

[[nodiscard]] Json openai_image_request(const ImageProviderConfig& config, std::string_view prompt);
[[nodiscard]] Json gemini_image_request(std::string_view prompt);
[[nodiscard]] ProviderResult<GeneratedImage> parse_openai_image_reply(std::string_view body);
[[nodiscard]] ProviderResult<GeneratedImage> parse_gemini_image_reply(std::string_view body);
[[nodiscard]] ProviderError map_openai_image_error(int status, std::string_view body,
                                                   std::string_view model,
                                                   std::optional<std::chrono::seconds> retry_after);
[[nodiscard]] ProviderError map_gemini_image_error(int status, std::string_view body,
                                                   std::string_view model,
                                                   std::optional<std::chrono::seconds> retry_after);

// One picture for the prompt; a refusal is final, passing failures are tried twice in all.
// Raising `abort` ends the transfer at once (its connection closed) and any wait before a retry.
[[nodiscard]] ProviderResult<GeneratedImage> generate_image(
    const ImageProviderConfig& config, std::string_view prompt,
    const std::shared_ptr<AbortSignal>& abort = nullptr);

}  // namespace vellumora::llm

namespace vellumora {

template <>
struct ArgReader<llm::ImageSettings> {
    static std::expected<llm::ImageSettings, std::string> read(const Json& v);
};

}  // namespace vellumora
