#pragma once
// The built-in catalogue of cloud chat models (labels, context windows, capabilities, status),
// the lookups on it (ignoring ASCII case, through aliases, after a trailing date), the
// capability checks made before every chat request, and the model list the settings show.
//
// Pure functions of their arguments and the constant catalogue; safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/text.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::llm {

struct ModelCapabilities {
    bool text_generation = true;
    bool vision = true;
    bool structured_output = true;
    bool tool_calling = true;
    bool streaming = true;
    bool reasoning = false;
    friend bool operator==(const ModelCapabilities&, const ModelCapabilities&) = default;
};

// In this order for sorting.
enum class ModelStatus { Recommended, Supported, Legacy, Deprecated };

[[nodiscard]] std::string_view model_status_name(ModelStatus status);

struct KnownModel {
    ProviderKind kind;
    std::string_view id;
    std::string_view label;
    std::span<const std::string_view> aliases;
    std::uint64_t context_window;
    ModelCapabilities capabilities;
    ModelStatus status;
};

// One row of a model list.
struct CatalogModel {
    std::string id;
    std::string label;
    ModelStatus status = ModelStatus::Supported;
    ModelCapabilities capabilities;
    std::optional<std::uint64_t> context_window;
};

// {"id","label","status","capabilities":{six flags},"context_window" only when known}.
void write_json(JsonWriter& w, const CatalogModel& model);

enum class RequiredCapability { TextGeneration, Streaming, ToolCalling, StructuredOutput };

// The first row of the kind, in table order, whose id or an alias equals `id` ignoring ASCII
// case; none for local and openrouter.
[[nodiscard]] const KnownModel* find_catalog_model(ProviderKind kind, std::string_view id);
// The id without a trailing "-YYYY-MM-DD" (the id at least 12 bytes long).
[[nodiscard]] std::optional<std::string> strip_dashed_date(std::string_view id);
// The id without a trailing "-" and exactly eight digits (that "-" not the first byte).
[[nodiscard]] std::optional<std::string> strip_compact_date(std::string_view id);
// "YYYY-MM-DD" or "YYYYMMDD" of the suffix, dashed form first; "" when none.
[[nodiscard]] std::string model_date_suffix(std::string_view id);
// find_catalog_model, else with the dashed date removed, else (no dashed date) the compact one.
[[nodiscard]] const KnownModel* find_catalog_model_dated(ProviderKind kind, std::string_view id);
// The row's id when a row is found, else `id` unchanged.
[[nodiscard]] std::string canonical_model_id(ProviderKind kind, std::string_view id);
// For ids the catalogue does not know: reasoning when the lower-cased id holds one of the
// reasoning patterns, every other flag on.
[[nodiscard]] ModelCapabilities guess_model_capabilities(std::string_view id);
// "This model does not support text generation." and the like.
[[nodiscard]] Result<void> check_model_capability(ProviderKind kind, std::string_view model,
                                                  RequiredCapability required);
// Text generation; then streaming when `streaming`; then structured output when `json_mode`.
[[nodiscard]] Result<void> check_request_capabilities(ProviderKind kind, std::string_view model,
                                                      bool json_mode, bool streaming);
// False for embeddings, speech, pictures, moderation and the like.
[[nodiscard]] bool is_chat_model(std::string_view id);
// The provider's own list (or, when absent, the kind's catalogue rows) as the sorted rows the
// settings show.
[[nodiscard]] std::vector<CatalogModel> build_model_list(
    ProviderKind kind, const std::optional<std::vector<ModelEntry>>& fetched);

}  // namespace vellumora::llm
