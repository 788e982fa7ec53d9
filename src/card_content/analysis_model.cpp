#include "card_content/analysis_model.hpp"

#include "llm/chat.hpp"
#include "llm/llm.hpp"
#include "llm/llm_provider.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::card_content {
namespace {

class ProviderModel final : public AnalysisModel {
  public:
    explicit ProviderModel(std::shared_ptr<platform::CredentialStore> s) : secrets(std::move(s)) {}

    Result<void> check_provider() override {
        TRY(llm::resolve_ready_provider(*secrets));
        return {};
    }

    Result<ModelAnswer> chat(const std::vector<llm::WireMessage>& messages,
                             const llm::ChatRequestOptions& options) override {
        const auto provider = TRY(llm::resolve_ready_provider(*secrets));
        auto reply = TRY(llm::chat_completion(provider, messages, options));
        return ModelAnswer{std::move(reply.content), std::move(reply.finish_reason)};
    }

  private:
    std::shared_ptr<platform::CredentialStore> secrets;
};

}  // namespace

std::shared_ptr<AnalysisModel> provider_analysis_model(
    std::shared_ptr<platform::CredentialStore> secrets) {
    return std::make_shared<ProviderModel>(std::move(secrets));
}

}  // namespace vellumora::card_content
