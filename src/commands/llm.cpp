/*
 * Connects the page to stored conversations, model providers, the local model server and the model
 * files, mostly with one call into the llm module per command. Conversation commands work on the
 * database in AppState, and their retention period is an application setting that is checked
 * before it is used or stored. Provider keys are reached through the CredentialStore, while the
 * server and the downloads keep their running state in LlmState and ModelDownloadState. A download
 * reports its progress as events beside the command's own answer, and cancelling finds it through
 * the same state and model id.
 */
#include "commands/llm.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/json_writer.hpp"
#include "core/public_url.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "llm/conversations.hpp"
#include "llm/llm.hpp"
#include "llm/model_download.hpp"
#include "llm/model_setup.hpp"
#include "llm/provider_commands.hpp"
#include "llm/reasoning.hpp"
#include "llm/remote_fetch.hpp"
#include "platform/credential_store.hpp"

namespace vellumora {

// The conversation records travel as positional arrays, read strictly.
template <>
struct ArgReader<llm::StoredChatMessage> {
    // The strict reader decides what a valid message is; this passes on its refusal as text, the
    // error form ArgReader uses.
    static std::expected<llm::StoredChatMessage, std::string> read(const Json& v) {
        auto m = llm::read_stored_chat_message(v);
        if (!m) return std::unexpected(m.error().text());
        return std::move(*m);
    }
};

template <>
struct ArgReader<llm::ConversationCursor> {
    // Serves the cursor of convo_list_page, so a malformed position is refused before the database
    // is queried.
    static std::expected<llm::ConversationCursor, std::string> read(const Json& v) {
        auto c = llm::read_conversation_cursor(v);
        if (!c) return std::unexpected(c.error().text());
        return std::move(*c);
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

using platform::CredentialStore;

// Cursor and limit pass on unchanged, so the meaning of an absent cursor and the bounds of a page
// belong to list_conversations_page.
Result<std::vector<llm::ConversationSummary>> convo_list_page(
    AppState& state, std::optional<llm::ConversationCursor> cursor, std::int64_t limit) {
    return llm::list_conversations_page(state.db, cursor, limit);
}

Result<std::vector<llm::StoredChatMessage>> convo_get_messages(AppState& state,
                                                               std::string conv_id) {
    return llm::conversation_messages(state.db, conv_id);
}

Result<void> convo_upsert(AppState& state, std::string id, std::string title,
                          std::int64_t created_at, std::int64_t updated_at, bool pinned,
                          std::optional<std::string> summary,
                          std::vector<llm::StoredChatMessage> messages) {
    // The record is filled by position, so this order must follow its fields. Id and title share a
    // type, as do the two timestamps, and swapping either pair would still compile.
    return llm::upsert_conversation(
        state.db, {std::move(id), std::move(title), created_at, updated_at, pinned,
                   std::move(summary), std::move(messages)});
}

Result<void> convo_delete(AppState& state, std::string id) {
    return llm::delete_conversation(state.db, id);
}

Result<std::vector<llm::ConversationSummary>> convo_search(AppState& state, std::string query,
                                                           std::int64_t limit) {
    return llm::search_conversations(state.db, query, limit);
}

Result<std::uint32_t> convo_retention_get(AppState& state) {
    // The setting is kept as text and may be absent; parse_chat_retention_days settles what both
    // cases mean, so the page receives a number in either.
    return llm::parse_chat_retention_days(
        TRY(db::app_setting_get(state.db, llm::kChatRetentionKey)));
}

// Tells how many conversations a period would expire without storing the period or deleting
// anything.
Result<std::int64_t> convo_retention_preview(AppState& state, std::uint32_t days) {
    TRY(llm::validate_chat_retention_days(days));
    // Zero days expires nothing, so the answer is 0 and no cutoff is worked out. For 30 the cutoff
    // is taken from the current time in milliseconds and the conversations past it are counted.
    if (days == 0) return 0;
    return llm::count_expired_conversations(state.db, llm::chat_retention_cutoff(now_ms(), days));
}

Result<std::vector<std::string>> convo_retention_set(AppState& state, std::uint32_t days) {
    TRY(llm::validate_chat_retention_days(days));
    // The sweep below is given the database but no day count, so the new period has to be stored
    // first. It is written as decimal text, 30 as "30". If the sweep then fails, the new setting
    // stays.
    TRY(db::app_setting_set(state.db, llm::kChatRetentionKey, std::to_string(days)));
    return llm::apply_chat_retention(state.db);
}

Result<llm::ProviderStatus> provider_status(CredentialStore& secrets, llm::ModelsFolder& models) {
    return llm::provider_status(secrets, models);
}

Result<void> provider_set_key(CredentialStore& secrets, std::string provider, std::string key) {
    return llm::provider_set_key(secrets, provider, key);
}

Result<void> provider_clear_key(CredentialStore& secrets, std::string provider) {
    return llm::provider_clear_key(secrets, provider);
}

// An absent model id is passed on as absent and not as empty text, which leaves the choice of
// model to the llm module.
Result<void> provider_set_active(std::string provider, std::optional<std::string> model_id) {
    return llm::provider_set_active(provider, model_id);
}

Result<std::vector<llm::CatalogModel>> provider_list_models(CredentialStore& secrets,
                                                            std::string provider) {
    return llm::provider_list_models(secrets, provider);
}

// The return type has no room for an error, so whatever the check finds must be told by the status
// itself. Starting the server or switching its model can fail, but both answer with this same
// status type on success.
llm::LlmServerStatus llm_check_status(llm::LlmState& state, llm::ModelsFolder& models) {
    return llm::llm_check_status(state, models);
}

Result<llm::LlmServerStatus> llm_start_server(llm::LlmState& state, llm::ModelsFolder& models) {
    return llm::llm_start_server(state, models);
}

// Answers nothing; the page learns the state of the server from llm_check_status.
void llm_stop_server(llm::LlmState& state) { llm::llm_stop_server(state); }

Result<llm::LlmServerStatus> llm_switch_model(llm::LlmState& state, std::string model_path) {
    return llm::llm_switch_model(state, model_path);
}

llm::ProModeConfig llm_pro_mode_config(llm::LlmState& state, llm::ModelsFolder& models) {
    return llm::llm_pro_mode_config(state, models);
}

Result<llm::ChatReply> llm_chat(CredentialStore& secrets, llm::LlmState& llm,
                                llm::ModelsFolder& models, std::vector<llm::ChatMessage> messages,
                                std::optional<std::uint32_t> max_tokens,
                                std::optional<float> temperature) {
    // Of the LlmState only chat_limits is handed over, and as it lives there, successive chats
    // work with the same limits object. The parameter named llm does not hide the namespace,
    // because a name before :: is looked up among namespaces and types only.
    return llm::llm_chat(secrets, models, std::move(messages), max_tokens, temperature,
                         llm.chat_limits);
}

// The stream is named by its request id alone, and the page is not told whether one was found.
void llm_cancel_stream(llm::StreamCancelRegistry& streams, std::string request_id) {
    streams.cancel_stream(request_id);
}

// The address comes from the page, so the guard travels with it into the fetch; this command does
// not judge the address itself.
Result<std::string> fetch_remote_text(UrlGuard& guard, std::string url) {
    return llm::fetch_remote_text(url, guard);
}

Result<void> download_model(App& app, llm::ModelDownloadState& state, llm::ModelsFolder& models,
                            std::string id) {
    // Runs for each progress report and holds the App by reference, so download_model must not
    // keep it past its return.
    return llm::download_model(state, models, id, [&](const llm::ModelDownloadProgress& p) {
        JsonWriter w;
        w.value(p);
        // A report that cannot be written as JSON is skipped and the download goes on. The text is
        // already JSON, hence the raw emit. The end of the download is told by the command's
        // Result.
        if (auto text = std::move(w).finish()) app.emit_raw("model-download", std::move(*text));
    });
}

// Shares the ModelDownloadState with download_model and names the download by model id. It answers
// nothing about the outcome.
void cancel_model_download(llm::ModelDownloadState& state, std::string id) {
    llm::cancel_model_download(state, id);
}

std::vector<llm::EngineSetupStatus> model_setup_status(llm::ModelsFolder& models,
                                                       std::optional<llm::Engine> engine) {
    return llm::model_setup_status(models, engine);
}

Result<void> delete_model(llm::ModelsFolder& models, std::string id) {
    return llm::delete_model(models, id);
}

// The llm:: qualifier matters here and in the other forwarders of the same name: without it this
// function would call itself.
llm::SystemInfo detect_system() { return llm::detect_system(); }

std::int64_t system_ram_gb() { return llm::system_ram_gb(); }

}  // namespace

// Argument names stand in the order of the handler's parameters, and "state" is repeated once per
// shared object: llm_chat lists it three times, for the credential store, the LlmState and the
// models folder. A parameter added to a handler needs its name at the same place here.
void register_llm_commands(CommandRegistry& r) {
    r.add_sync("provider_status", {"state", "state"}, provider_status);
    r.add_sync("provider_set_key", {"state", "provider", "key"}, provider_set_key);
    r.add_sync("provider_clear_key", {"state", "provider"}, provider_clear_key);
    r.add_sync("provider_set_active", {"provider", "modelId"}, provider_set_active);
    r.add_async("provider_list_models", {"state", "provider"}, provider_list_models);
    r.add_async("llm_check_status", {"state", "state"}, llm_check_status);
    r.add_async("llm_start_server", {"state", "state"}, llm_start_server);
    r.add_async("llm_stop_server", {"state"}, llm_stop_server);
    r.add_async("llm_switch_model", {"state", "modelPath"}, llm_switch_model);
    r.add_async("llm_pro_mode_config", {"state", "state"}, llm_pro_mode_config);
    r.add_async("llm_chat", {"state", "state", "state", "messages", "maxTokens", "temperature"},
                llm_chat);
    r.add_sync("llm_cancel_stream", {"state", "requestId"}, llm_cancel_stream);
    r.add_async("fetch_remote_text", {"state", "url"}, fetch_remote_text);
    r.add_async("download_model", {"app", "state", "state", "id"}, download_model);
    r.add_sync("cancel_model_download", {"state", "id"}, cancel_model_download);
    r.add_sync("model_setup_status", {"state", "engine"}, model_setup_status);
    r.add_sync("delete_model", {"state", "id"}, delete_model);
    r.add_sync("detect_system", {}, detect_system);
    r.add_sync("system_ram_gb", {}, system_ram_gb);
    r.add_async("convo_list_page", {"state", "cursor", "limit"}, convo_list_page);
    r.add_async("convo_get_messages", {"state", "convId"}, convo_get_messages);
    r.add_async("convo_upsert",
                {"state", "id", "title", "createdAt", "updatedAt", "pinned", "summary", "messages"},
                convo_upsert);
    r.add_async("convo_delete", {"state", "id"}, convo_delete);
    r.add_async("convo_search", {"state", "query", "limit"}, convo_search);
    r.add_async("convo_retention_get", {"state"}, convo_retention_get);
    r.add_async("convo_retention_preview", {"state", "days"}, convo_retention_preview);
    r.add_async("convo_retention_set", {"state", "days"}, convo_retention_set);
}

}  // namespace vellumora::commands
