/*
 * Connects card analysis to whichever language model provider is usable at the moment, by
 * forwarding to the llm functions. The object keeps just the credential store and the models
 * folder, not a resolved provider, so a changed key or provider takes effect at the next call.
 */
#include "card_content/analysis_model.hpp"

#include "llm/chat.hpp"
#include "llm/llm.hpp"
#include "llm/llm_provider.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::card_content {
namespace {

class ProviderModel final : public AnalysisModel {
  public:
    ProviderModel(std::shared_ptr<platform::CredentialStore> s, llm::ModelsFolder m)
        : secrets(std::move(s)), models(std::move(m)) {}

    Result<void> check_provider() override {
        TRY(llm::resolve_ready_provider(*secrets, models));
        return {};
    }

    Result<ModelAnswer> chat(const std::vector<llm::WireMessage>& messages,
                             const llm::ChatRequestOptions& options) override {
        // Resolved again even after a successful check_provider: the provider may have gone in
        // between, and the resolver's error then returns before a request is made.
        const auto provider = TRY(llm::resolve_ready_provider(*secrets, models));
        auto reply = TRY(llm::chat_completion(provider, messages, options));
        return ModelAnswer{std::move(reply.content), std::move(reply.finish_reason)};
    }

  private:
    std::shared_ptr<platform::CredentialStore> secrets;
    llm::ModelsFolder models;
};

}  // namespace

std::shared_ptr<AnalysisModel> provider_analysis_model(
    std::shared_ptr<platform::CredentialStore> secrets, llm::ModelsFolder models) {
    return std::make_shared<ProviderModel>(std::move(secrets), std::move(models));
}

}  // namespace vellumora::card_content
