#include "commands/llm.hpp"

#include "app/app.hpp"
#include "core/json_writer.hpp"
#include "core/public_url.hpp"
#include "llm/llm.hpp"
#include "llm/model_download.hpp"
#include "llm/model_setup.hpp"
#include "llm/provider_commands.hpp"
#include "llm/reasoning.hpp"
#include "llm/remote_fetch.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::commands {
namespace {

using platform::CredentialStore;

Result<llm::ProviderStatus> provider_status(CredentialStore& secrets) {
    return llm::provider_status(secrets);
}

Result<void> provider_set_key(CredentialStore& secrets, std::string provider, std::string key) {
    return llm::provider_set_key(secrets, provider, key);
}

Result<void> provider_clear_key(CredentialStore& secrets, std::string provider) {
    return llm::provider_clear_key(secrets, provider);
}

Result<void> provider_set_active(std::string provider, std::optional<std::string> model_id) {
    return llm::provider_set_active(provider, model_id);
}

Result<std::vector<llm::CatalogModel>> provider_list_models(CredentialStore& secrets,
                                                            std::string provider) {
    return llm::provider_list_models(secrets, provider);
}

llm::LlmServerStatus llm_check_status(llm::LlmState& state) { return llm::llm_check_status(state); }

Result<llm::LlmServerStatus> llm_start_server(llm::LlmState& state) {
    return llm::llm_start_server(state);
}

void llm_stop_server(llm::LlmState& state) { llm::llm_stop_server(state); }

Result<llm::LlmServerStatus> llm_switch_model(llm::LlmState& state, std::string model_path) {
    return llm::llm_switch_model(state, model_path);
}

llm::ProModeConfig llm_pro_mode_config(llm::LlmState& state) {
    return llm::llm_pro_mode_config(state);
}

Result<llm::ChatReply> llm_chat(CredentialStore& secrets, std::vector<llm::ChatMessage> messages,
                                std::optional<std::uint32_t> max_tokens,
                                std::optional<float> temperature) {
    return llm::llm_chat(secrets, std::move(messages), max_tokens, temperature);
}

void llm_cancel_stream(llm::StreamCancelRegistry& streams, std::string request_id) {
    streams.cancel_stream(request_id);
}

Result<std::string> fetch_remote_text(UrlGuard& guard, std::string url) {
    return llm::fetch_remote_text(url, guard);
}

Result<void> download_model(App& app, llm::ModelDownloadState& state, std::string id) {
    return llm::download_model(state, id, [&](const llm::ModelDownloadProgress& p) {
        JsonWriter w;
        w.value(p);
        if (auto text = std::move(w).finish()) app.emit_raw("model-download", std::move(*text));
    });
}

void cancel_model_download(llm::ModelDownloadState& state, std::string id) {
    llm::cancel_model_download(state, id);
}

std::vector<llm::EngineSetupStatus> model_setup_status(std::optional<llm::Engine> engine) {
    return llm::model_setup_status(engine);
}

Result<void> delete_model(std::string id) { return llm::delete_model(id); }

llm::SystemInfo detect_system() { return llm::detect_system(); }

std::int64_t system_ram_gb() { return llm::system_ram_gb(); }

}  // namespace

void register_llm_commands(CommandRegistry& r) {
    r.add_sync("provider_status", {"state"}, provider_status);
    r.add_sync("provider_set_key", {"state", "provider", "key"}, provider_set_key);
    r.add_sync("provider_clear_key", {"state", "provider"}, provider_clear_key);
    r.add_sync("provider_set_active", {"provider", "modelId"}, provider_set_active);
    r.add_async("provider_list_models", {"state", "provider"}, provider_list_models);
    r.add_async("llm_check_status", {"state"}, llm_check_status);
    r.add_async("llm_start_server", {"state"}, llm_start_server);
    r.add_async("llm_stop_server", {"state"}, llm_stop_server);
    r.add_async("llm_switch_model", {"state", "modelPath"}, llm_switch_model);
    r.add_async("llm_pro_mode_config", {"state"}, llm_pro_mode_config);
    r.add_async("llm_chat", {"state", "messages", "maxTokens", "temperature"}, llm_chat);
    r.add_sync("llm_cancel_stream", {"state", "requestId"}, llm_cancel_stream);
    r.add_async("fetch_remote_text", {"state", "url"}, fetch_remote_text);
    r.add_async("download_model", {"app", "state", "id"}, download_model);
    r.add_sync("cancel_model_download", {"state", "id"}, cancel_model_download);
    r.add_sync("model_setup_status", {"engine"}, model_setup_status);
    r.add_sync("delete_model", {"id"}, delete_model);
    r.add_sync("detect_system", {}, detect_system);
    r.add_sync("system_ram_gb", {}, system_ram_gb);
}

}  // namespace vellumora::commands
