#pragma once
// The language model as card analysis sees it: whether a provider is usable now, and one
// non-streamed chat call. The program's model is the active provider (resolve_active_provider
// and chat_completion); tests script their own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/chat_request.hpp"
#include "llm/config.hpp"

namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::card_content {

struct ModelAnswer {
    std::optional<std::string> content;
    std::string finish_reason = "stop";
};

class AnalysisModel {
  public:
    virtual ~AnalysisModel() = default;
    // The provider resolver's error text when no provider is usable.
    [[nodiscard]] virtual Result<void> check_provider() = 0;
    // One call; the error is the call's display text.
    [[nodiscard]] virtual Result<ModelAnswer> chat(const std::vector<llm::WireMessage>& messages,
                                                   const llm::ChatRequestOptions& options) = 0;
};

// The active provider, resolved afresh for every call with the keys of `secrets` and the local
// models of `models`.
[[nodiscard]] std::shared_ptr<AnalysisModel> provider_analysis_model(
    std::shared_ptr<platform::CredentialStore> secrets, llm::ModelsFolder models);

}  // namespace vellumora::card_content
