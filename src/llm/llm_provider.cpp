/*
 * Turns the saved provider choice into everything a request needs: kind, base URL, model and key.
 * The choice is kept as a small JSON record in the configuration folder, and reading it cannot
 * fail, since a file that is missing or does not parse counts as the local provider.
 * resolve_active_provider reads that record afresh on each call, so a saved change applies to the
 * next request. The local provider takes its model from the model files and needs no key; the
 * others must have both a stored key and a model id.
 */
#include "llm/llm_provider.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/endpoints.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::llm {
namespace {

// Text of nothing but white space counts as absent, the same as no value.
bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

}  // namespace

std::optional<ProviderKind> parse_provider_kind(std::string_view name) {
    for (auto kind : kProviderKinds) {
        // The match is exact, so "OpenAI" is not found while "openai" is. A new kind must also be
        // in kProviderKinds, or its saved name is refused as unknown.
        if (provider_name(kind) == name) return kind;
    }
    return std::nullopt;
}

// These names are what parse_provider_kind compares with the saved file, so changing one makes
// existing selections fail with "unknown provider".
std::string_view provider_name(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::Local:
            return "local";
        case ProviderKind::OpenAi:
            return "openai";
        case ProviderKind::OpenRouter:
            return "openrouter";
        case ProviderKind::Anthropic:
            return "anthropic";
        case ProviderKind::Grok:
            return "grok";
        case ProviderKind::Gemini:
            return "gemini";
    }
    return "local";
}

std::string_view provider_display_name(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::Local:
            return "Local model";
        case ProviderKind::OpenAi:
            return "OpenAI";
        case ProviderKind::OpenRouter:
            return "OpenRouter";
        case ProviderKind::Anthropic:
            return "Anthropic";
        case ProviderKind::Grok:
            return "Grok";
        case ProviderKind::Gemini:
            return "Gemini";
    }
    return "Local model";
}

// The names under which keys are looked up in the credential store; renaming one leaves a key
// stored earlier out of reach. Only the local provider has none.
std::optional<std::string_view> provider_key_entry(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::Local:
            return std::nullopt;
        case ProviderKind::OpenAi:
            return "provider_key_openai";
        case ProviderKind::OpenRouter:
            return "provider_key_openrouter";
        case ProviderKind::Anthropic:
            return "provider_key_anthropic";
        case ProviderKind::Grok:
            return "provider_key_grok";
        case ProviderKind::Gemini:
            return "provider_key_gemini";
    }
    return std::nullopt;
}

std::string default_base_url(ProviderKind kind) {
    const Endpoints e = endpoints();
    switch (kind) {
        case ProviderKind::Local:
            // Built from the current port on each call; resolve_ready_provider compares against
            // this text to tell the default local server from a custom address.
            return fmt::format("http://127.0.0.1:{}/v1", local_server_port());
        case ProviderKind::OpenAi:
            return e.openai;
        case ProviderKind::OpenRouter:
            return e.openrouter;
        case ProviderKind::Anthropic:
            return e.anthropic;
        case ProviderKind::Grok:
            return e.grok;
        case ProviderKind::Gemini:
            return e.gemini;
    }
    return {};
}

Result<ActiveSelection> parse_active_selection(std::string_view text) {
    ActiveSelection s;
    TRY(read_json_text(text, [&](const JsonIn& in) {
        const RecordField fields[] = {
            text_field("provider", s.provider),
            optional_text_field("model_id", s.model_id, FieldRule::OptionalDefaulted),
            optional_text_field("base_url", s.base_url, FieldRule::OptionalDefaulted),
        };
        return in.record("ActiveSelection", fields);
    }));
    return s;
}

Result<std::string> serialize_active_selection(const ActiveSelection& selection) {
    OrderedJson j;
    j["provider"] = selection.provider;
    // An absent value is written as an explicit null, so the saved record has the same three keys
    // whatever is set.
    j["model_id"] = selection.model_id ? OrderedJson(*selection.model_id) : OrderedJson(nullptr);
    j["base_url"] = selection.base_url ? OrderedJson(*selection.base_url) : OrderedJson(nullptr);
    auto text = dump_pretty(j);
    if (!text) return fail("serialize: " + text.error().text());
    return text;
}

ActiveSelection read_active_selection() {
    std::ifstream in(config_dir() / kActiveProviderFile, std::ios::binary);
    if (in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        if (!in.bad()) {
            // A parse error is dropped here and falls through to the local default, just like a
            // file that could not be opened.
            if (auto parsed = parse_active_selection(ss.str())) return std::move(*parsed);
        }
    }
    return ActiveSelection{"local", std::nullopt, std::nullopt};
}

Result<void> write_active_selection(const ActiveSelection& selection) {
    // Serialised before the file is touched, so a failure here leaves the previous selection in
    // place.
    const std::string text = TRY(serialize_active_selection(selection));
    const auto file = config_dir() / kActiveProviderFile;
    auto written = write_file_atomically(file, text, Durability::Plain);
    if (!written) return fail(write_error(file, written.error()));
    return {};
}

Result<ActiveProvider> resolve_active_provider(platform::CredentialStore& secrets,
                                               const ModelsFolder& models) {
    const ActiveSelection selection = read_active_selection();
    const auto kind = parse_provider_kind(selection.provider);
    if (!kind) return fail("unknown provider: " + selection.provider);
    ActiveProvider p;
    p.kind = *kind;
    // Only the test ignores surrounding white space: a base URL of two spaces gives the default,
    // but one with a trailing space is used as it stands.
    p.base_url = blank(selection.base_url) ? default_base_url(*kind) : *selection.base_url;
    if (*kind == ProviderKind::Local) {
        // The saved model_id plays no part for the local provider: the selected model file comes
        // first, then the default one found in the folder. The word "local" is left when there is
        // neither, and resolve_ready_provider relies on it to choose its message.
        if (auto chosen = read_selected_model()) {
            p.model = std::move(*chosen);
        } else if (auto fallback = default_model_path(models)) {
            p.model = std::move(*fallback);
        } else {
            p.model = "local";
        }
        return p;
    }
    // The entry name can be dereferenced because the local provider, the one kind without an
    // entry, has already returned.
    auto key = TRY(platform::keyring_get(secrets, *provider_key_entry(*kind)));
    // The key is checked before the model, so when both are missing the learner is told about the
    // key first. The openings of both messages are matched by no_usable_model.
    if (blank(key)) {
        return fail("No API key set for " + selection.provider +
                    ". Add it in Settings \u2192 AI Providers.");
    }
    if (blank(selection.model_id)) return fail("No model selected for " + selection.provider + ".");
    p.model = *selection.model_id;
    p.api_key = std::move(key);
    return p;
}

}  // namespace vellumora::llm
