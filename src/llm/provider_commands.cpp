/*
 * Connects the provider settings with the credential store, the saved selection and the providers'
 * model lists. Keys live in the credential store and the active provider and model in the
 * configuration, so changing one leaves the other as it was. Status reports tell only whether a
 * key is present, not the key itself. Listing models goes to the disk for the local provider and
 * over the network for the others, where a failure falls back to the catalogue instead of becoming
 * an error.
 */
#include "llm/provider_commands.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/json_writer.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "llm/chat_request.hpp"
#include "llm/config.hpp"
#include "llm/llm_provider.hpp"
#include "platform/credential_store.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

// A stored key of nothing but white space counts as none. The key entry is dereferenced unchecked,
// so the kind must be one that has an entry; Local is not passed here.
Result<bool> has_key(platform::CredentialStore& secrets, ProviderKind kind) {
    auto key = TRY(platform::keyring_get(secrets, *provider_key_entry(kind)));
    return key && !trim_unicode(*key).empty();
}

// Turns a provider's name into a kind that has a key. Local is refused here, which is what lets
// the callers dereference the key entry without a test.
Result<ProviderKind> cloud_kind(const std::string& provider) {
    const auto kind = parse_provider_kind(provider);
    if (!kind) return fail("unknown provider: " + provider);
    if (*kind == ProviderKind::Local) return fail("provider " + provider + " has no API key");
    return *kind;
}

}  // namespace

void write_json(JsonWriter& w, const ProviderStatus& s) {
    w.begin_object();
    w.member("active_provider", s.active_provider);
    w.member("active_model", s.active_model);
    w.key("key_status");
    w.begin_object();
    w.member("openai", s.key_status.openai);
    w.member("anthropic", s.key_status.anthropic);
    w.member("openrouter", s.key_status.openrouter);
    w.member("grok", s.key_status.grok);
    w.member("gemini", s.key_status.gemini);
    w.end_object();
    w.end_object();
}

// A failure of the credential store while reading any of the five keys fails the whole status,
// rather than showing that key as missing.
Result<ProviderStatus> provider_status(platform::CredentialStore& secrets,
                                       const ModelsFolder& models) {
    const ActiveSelection selection = read_active_selection();
    ProviderStatus s;
    s.active_provider = selection.provider;
    s.key_status.openai = TRY(has_key(secrets, ProviderKind::OpenAi));
    s.key_status.anthropic = TRY(has_key(secrets, ProviderKind::Anthropic));
    s.key_status.openrouter = TRY(has_key(secrets, ProviderKind::OpenRouter));
    s.key_status.grok = TRY(has_key(secrets, ProviderKind::Grok));
    s.key_status.gemini = TRY(has_key(secrets, ProviderKind::Gemini));
    // The local model is kept in its own setting, with the folder's default when none was chosen.
    // For the other providers the model saved with the selection is shown, which may be none.
    if (selection.provider == "local") {
        s.active_model = read_selected_model();
        if (!s.active_model) s.active_model = default_model_path(models);
    } else {
        s.active_model = selection.model_id;
    }
    return s;
}

Result<void> provider_set_key(platform::CredentialStore& secrets, const std::string& provider,
                              const std::string& key) {
    const ProviderKind kind = TRY(cloud_kind(provider));
    const std::string trimmed = trim_unicode(key);
    // Refused before the store is touched, so a blank entry does not replace a key saved earlier.
    // "  abc " is stored as "abc".
    if (trimmed.empty()) return fail("API key is empty");
    return platform::keyring_set(secrets, *provider_key_entry(kind), trimmed);
}

Result<void> provider_clear_key(platform::CredentialStore& secrets, const std::string& provider) {
    const ProviderKind kind = TRY(cloud_kind(provider));
    return platform::keyring_delete(secrets, *provider_key_entry(kind));
}

// No key is required at this point: a provider can be made active before its key is entered.
Result<void> provider_set_active(const std::string& provider,
                                 const std::optional<std::string>& model_id) {
    const auto kind = parse_provider_kind(provider);
    if (!kind) return fail("unknown provider: " + provider);
    std::optional<std::string> model;
    // A missing and a blank model id are treated alike: the selection is written without a model,
    // and the model saved before is not carried over.
    if (model_id && !trim_unicode(*model_id).empty()) model = canonical_model_id(*kind, *model_id);
    return write_active_selection(ActiveSelection{provider, std::move(model), std::nullopt});
}

// Never fails: a missing or unreadable folder gives an empty list, and an error part of the way
// keeps what was found until then. Subfolders are not entered.
std::vector<CatalogModel> list_local_models() {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(fs::path(home_dir()) / "models", ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // The comparison is exact, so "a.GGUF" is not listed.
            if (it->path().extension() == ".gguf") found.push_back(it->path());
        }
    }
    // Directory iteration has no defined order; sorting keeps the list the same from call to call.
    std::sort(found.begin(), found.end());
    std::vector<CatalogModel> out;
    for (const auto& p : found) {
        CatalogModel m;
        m.id = path_text(p);
        // Only the last extension is dropped: "a.q4.gguf" gets the label "a.q4", while the id
        // stays the full path.
        m.label = p.has_stem() ? path_text(p.stem()) : m.id;
        m.status = ModelStatus::Supported;
        m.capabilities = ModelCapabilities{true, false, true, true, true, false};
        out.push_back(std::move(m));
    }
    return out;
}

Result<std::vector<ModelEntry>> fetch_provider_models(ProviderKind kind, const std::string& key) {
    HttpRequest req;
    req.url = request_url(default_base_url(kind), "/models");
    req.timeouts.connect = std::chrono::seconds(15);
    // The limit covers the whole exchange, connecting included, so a caller waits about 15 seconds
    // at most.
    req.timeouts.total = std::chrono::seconds(15);
    // Sent to every provider; only the header that carries the key differs by kind.
    req.headers.push_back("anthropic-version: " + std::string(kAnthropicVersion));
    req.headers.push_back(kind == ProviderKind::Anthropic ? "x-api-key: " + key
                                                          : "Authorization: Bearer " + key);
    auto reply = http_send(req);
    if (!reply) return fail("models request failed: " + reply.error().text());
    // The status is tested before the body, so a refused request is reported by its status even
    // when its body also broke off.
    if (!reply->success()) {
        return fail(fmt::format("models error {} {}", reply->status, status_reason(reply->status)));
    }
    if (reply->body_error) return fail("models parse: " + *reply->body_error);
    auto parsed = parse_models_list(reply->body);
    if (!parsed) return fail("models parse: " + parsed.error().text());
    return std::move(*parsed);
}

Result<std::vector<CatalogModel>> provider_list_models(platform::CredentialStore& secrets,
                                                       const std::string& provider) {
    const auto kind = parse_provider_kind(provider);
    if (!kind) return fail("unknown provider: " + provider);
    if (*kind == ProviderKind::Local) return list_local_models();
    std::optional<std::vector<ModelEntry>> fetched;
    // Unlike in provider_status, an error of the credential store is not passed on; it has the
    // same effect as having no key.
    auto key = platform::keyring_get(secrets, *provider_key_entry(*kind));
    if (key && *key && !trim_unicode(**key).empty()) {
        // The reason for a failed request is dropped. `fetched` then stays without a value, which
        // differs from an empty list that the provider really sent.
        if (auto list = fetch_provider_models(*kind, **key)) fetched = std::move(*list);
    }
    return build_model_list(*kind, fetched);
}

}  // namespace vellumora::llm
