/*
 * Maps a chat model's id to a row of a constant table, tells what the model can do, and builds the
 * rows a settings list shows. A lookup tries the id and the aliases first, then the id without its
 * trailing date; where no row matches, the flags are guessed from substrings of the id. A list
 * from a provider is filtered, matched with the table, cut down to one row per undated id and
 * sorted. Nothing here changes between calls, so they may come in any order.
 */
#include "llm/model_catalog.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/json_writer.hpp"
#include "core/text.hpp"

namespace vellumora::llm {
namespace {

// The flags go by position, in the field order of ModelCapabilities: text generation, vision,
// structured output, tool calling, streaming, reasoning. All are bool, so fields that change
// places there change the meaning of these three lines without a compile error.
constexpr ModelCapabilities kAll{true, true, true, true, true, true};
constexpr ModelCapabilities kNoReasoning{true, true, true, true, true, false};
constexpr ModelCapabilities kLocal{true, false, true, true, true, false};

constexpr std::string_view kGpt56Aliases[] = {"gpt-5.6"};
constexpr std::string_view kHaikuAliases[] = {"claude-haiku-4-5-20251001"};
constexpr std::string_view kGrok46Aliases[] = {"grok-4.6-latest"};
constexpr std::string_view kGeminiProAliases[] = {"gemini-3.1-pro"};

using K = ProviderKind;
using S = ModelStatus;

// Table order is search order.
const KnownModel kCatalog[] = {
    {K::OpenAi, "gpt-5.6-sol", "GPT-5.6 Sol", kGpt56Aliases, 1'050'000, kAll, S::Recommended},
    {K::OpenAi, "gpt-5.6-terra", "GPT-5.6 Terra", {}, 1'050'000, kAll, S::Recommended},
    {K::OpenAi, "gpt-5.6-luna", "GPT-5.6 Luna", {}, 1'050'000, kAll, S::Supported},
    {K::OpenAi, "gpt-5.4", "GPT-5.4", {}, 1'050'000, kAll, S::Supported},
    {K::OpenAi, "gpt-4.1", "GPT-4.1", {}, 1'000'000, kNoReasoning, S::Supported},
    {K::OpenAi, "gpt-4.1-mini", "GPT-4.1 mini", {}, 1'000'000, kNoReasoning, S::Supported},
    {K::OpenAi, "gpt-5", "GPT-5", {}, 400'000, kAll, S::Legacy},
    {K::OpenAi, "gpt-4o", "GPT-4o", {}, 128'000, kNoReasoning, S::Legacy},
    {K::Anthropic, "claude-sonnet-5", "Claude Sonnet 5", {}, 1'000'000, kAll, S::Recommended},
    {K::Anthropic, "claude-opus-5", "Claude Opus 5", {}, 1'000'000, kAll, S::Recommended},
    {K::Anthropic, "claude-haiku-4-5", "Claude Haiku 4.5", kHaikuAliases, 200'000, kNoReasoning,
     S::Supported},
    {K::Anthropic, "claude-fable-5", "Claude Fable 5", {}, 1'000'000, kAll, S::Supported},
    {K::Anthropic, "claude-sonnet-4-6", "Claude Sonnet 4.6", {}, 1'000'000, kAll, S::Legacy},
    {K::Anthropic, "claude-opus-4-8", "Claude Opus 4.8", {}, 1'000'000, kAll, S::Legacy},
    {K::Grok, "grok-4.6", "Grok 4.6", kGrok46Aliases, 500'000, kAll, S::Recommended},
    {K::Grok, "grok-4.3", "Grok 4.3", {}, 1'000'000, kNoReasoning, S::Supported},
    {K::Grok, "grok-build-0.1", "Grok Build 0.1", {}, 256'000, kAll, S::Supported},
    {K::Gemini, "gemini-3.7-flash", "Gemini 3.7 Flash", {}, 1'000'000, kAll, S::Recommended},
    {K::Gemini, "gemini-3.1-pro-preview", "Gemini 3.1 Pro", kGeminiProAliases, 1'000'000, kAll,
     S::Recommended},
    {K::Gemini,
     "gemini-3.5-flash-lite",
     "Gemini 3.5 Flash-Lite",
     {},
     1'000'000,
     kNoReasoning,
     S::Supported},
    {K::Gemini, "gemini-2.5-flash", "Gemini 2.5 Flash", {}, 1'000'000, kNoReasoning, S::Legacy},
};

// Matched anywhere in an id that has been lower-cased, so an entry with a capital letter would
// never match. An entry covers a whole family: "gpt-5" also takes in "gpt-5.4-mini".
constexpr std::string_view kReasoningPatterns[] = {
    "gpt-5",          "o1",         "o3", "o4", "opus", "fable", "mythos", "grok-4.6", "grok-build",
    "gemini-3.1-pro", "gemini-3.7",
};

// Also matched anywhere in the lower-cased id, and one hit hides the model from a fetched list. A
// short new entry can hide chat models whose names merely contain it.
constexpr std::string_view kNotChat[] = {
    "embedding",    "embed-",  "tts",    "whisper", "transcribe", "realtime", "dall-e",  "dalle",
    "gpt-image",    "imagine", "-image", "image-1", "moderation", "davinci",  "babbage", "ada-00",
    "computer-use", "voice",   "veo-",   "omni",    "/stt",       "sora",     "audio",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

CatalogModel from_row(const KnownModel& row) {
    return CatalogModel{std::string(row.id), std::string(row.label), row.status, row.capabilities,
                        row.context_window};
}

ModelCapabilities capabilities_of(ProviderKind kind, std::string_view model) {
    // Comes before the lookup: a local model has no row, and the guess below would give it vision,
    // and reasoning too if its id held "opus".
    if (kind == ProviderKind::Local) return kLocal;
    if (const auto* row = find_catalog_model_dated(kind, model)) return row->capabilities;
    return guess_model_capabilities(model);
}

void sort_rows(std::vector<CatalogModel>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogModel& a, const CatalogModel& b) {
        if (a.status != b.status) return a.status < b.status;
        return ascii_lower(a.label) < ascii_lower(b.label);
    });
}

// Tries the dashed form first, like find_catalog_model_dated, and takes off one date at most. An
// id without a date comes back whole, so dated and undated ids of a model share one result.
std::string date_stripped(std::string_view id) {
    if (auto base = strip_dashed_date(id)) return *base;
    if (auto base = strip_compact_date(id)) return *base;
    return std::string(id);
}

}  // namespace

std::string_view model_status_name(ModelStatus status) {
    switch (status) {
        case ModelStatus::Recommended:
            return "recommended";
        case ModelStatus::Supported:
            return "supported";
        case ModelStatus::Legacy:
            return "legacy";
        case ModelStatus::Deprecated:
            return "deprecated";
    }
    return "supported";
}

void write_json(JsonWriter& w, const CatalogModel& m) {
    w.begin_object();
    w.member("id", m.id);
    w.member("label", m.label);
    w.member("status", model_status_name(m.status));
    w.key("capabilities");
    w.begin_object();
    w.member("text_generation", m.capabilities.text_generation);
    w.member("vision", m.capabilities.vision);
    w.member("structured_output", m.capabilities.structured_output);
    w.member("tool_calling", m.capabilities.tool_calling);
    w.member("streaming", m.capabilities.streaming);
    w.member("reasoning", m.capabilities.reasoning);
    w.end_object();
    if (m.context_window) w.member("context_window", static_cast<std::int64_t>(*m.context_window));
    w.end_object();
}

// The pointer returned leads into the constant table and stays valid for the whole run. A row's
// aliases are tried before the next row's id, so an alias in an earlier row wins over an equal id
// further down.
const KnownModel* find_catalog_model(ProviderKind kind, std::string_view id) {
    for (const auto& row : kCatalog) {
        if (row.kind != kind) continue;
        if (ascii_iequals(row.id, id)) return &row;
        for (auto alias : row.aliases) {
            if (ascii_iequals(alias, id)) return &row;
        }
    }
    return nullptr;
}

std::optional<std::string> strip_dashed_date(std::string_view id) {
    // Eleven bytes of date and at least one byte of name. The test is for shape alone, not for a
    // real date: "x-0000-99-99" has 12 bytes, passes and gives "x".
    if (id.size() < 12) return std::nullopt;
    const std::string_view d = id.substr(id.size() - 11);
    const bool shaped = d[0] == '-' && is_digit(d[1]) && is_digit(d[2]) && is_digit(d[3]) &&
                        is_digit(d[4]) && d[5] == '-' && is_digit(d[6]) && is_digit(d[7]) &&
                        d[8] == '-' && is_digit(d[9]) && is_digit(d[10]);
    if (!shaped) return std::nullopt;
    return std::string(id.substr(0, id.size() - 11));
}

std::optional<std::string> strip_compact_date(std::string_view id) {
    // What follows the last dash decides: "claude-haiku-4-5-20251001" ends in eight digits and
    // gives "claude-haiku-4-5", whose own last part, "5", is too short to be taken off in turn.
    const auto dash = id.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    const std::string_view digits = id.substr(dash + 1);
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), is_digit)) {
        return std::nullopt;
    }
    return std::string(id.substr(0, dash));
}

std::string model_date_suffix(std::string_view id) {
    if (strip_dashed_date(id)) return std::string(id.substr(id.size() - 10));
    if (strip_compact_date(id)) return std::string(id.substr(id.size() - 8));
    return {};
}

const KnownModel* find_catalog_model_dated(ProviderKind kind, std::string_view id) {
    // The whole id goes first, so a dated alias in the table, such as "claude-haiku-4-5-20251001",
    // leads to its row without any stripping.
    if (const auto* row = find_catalog_model(kind, id)) return row;
    if (auto base = strip_dashed_date(id)) return find_catalog_model(kind, *base);
    if (auto base = strip_compact_date(id)) return find_catalog_model(kind, *base);
    return nullptr;
}

std::string canonical_model_id(ProviderKind kind, std::string_view id) {
    if (const auto* row = find_catalog_model_dated(kind, id)) return std::string(row->id);
    return std::string(id);
}

ModelCapabilities guess_model_capabilities(std::string_view id) {
    const std::string lower = ascii_lower(id);
    for (auto pattern : kReasoningPatterns) {
        if (lower.find(pattern) != std::string::npos) return kAll;
    }
    return kNoReasoning;
}

Result<void> check_model_capability(ProviderKind kind, std::string_view model,
                                    RequiredCapability required) {
    const ModelCapabilities c = capabilities_of(kind, model);
    switch (required) {
        case RequiredCapability::TextGeneration:
            if (!c.text_generation) return fail("This model does not support text generation.");
            break;
        case RequiredCapability::Streaming:
            if (!c.text_generation || !c.streaming) {
                return fail("This model does not support streaming responses.");
            }
            break;
        case RequiredCapability::ToolCalling:
            if (!c.text_generation || !c.tool_calling) {
                return fail("This model does not support tool calling used by AI Chat.");
            }
            break;
        case RequiredCapability::StructuredOutput:
            if (!c.text_generation || !c.structured_output) {
                return fail("This model does not support structured output.");
            }
            break;
    }
    return {};
}

Result<void> check_request_capabilities(ProviderKind kind, std::string_view model, bool json_mode,
                                        bool streaming) {
    // TRY returns the first failure, so a model that lacks several things is reported by the first
    // of them in this order.
    TRY(check_model_capability(kind, model, RequiredCapability::TextGeneration));
    if (streaming) TRY(check_model_capability(kind, model, RequiredCapability::Streaming));
    if (json_mode) TRY(check_model_capability(kind, model, RequiredCapability::StructuredOutput));
    return {};
}

bool is_chat_model(std::string_view id) {
    const std::string lower = ascii_lower(id);
    for (auto marker : kNotChat) {
        if (lower.find(marker) != std::string::npos) return false;
    }
    return true;
}

std::vector<CatalogModel> build_model_list(ProviderKind kind,
                                           const std::optional<std::vector<ModelEntry>>& fetched) {
    std::vector<CatalogModel> rows;
    // No list at all falls back to the table; a list that came back empty does not, and gives an
    // empty result. Deprecated rows are left out of the fallback, while a fetched id that matches
    // one would keep its row.
    if (!fetched) {
        for (const auto& row : kCatalog) {
            if (row.kind == kind && row.status != ModelStatus::Deprecated)
                rows.push_back(from_row(row));
        }
        sort_rows(rows);
        return rows;
    }

    // Holds the ids as the provider sent them, before filtering and before table ids replace them.
    // The "-latest" step below looks its models up here.
    std::set<std::string> fetched_ids;
    for (const auto& e : *fetched) fetched_ids.insert(ascii_lower(e.id));

    for (const auto& e : *fetched) {
        if (!is_chat_model(e.id)) continue;
        CatalogModel m;
        // A match replaces the provider's id and name with the table's, so
        // "claude-haiku-4-5-20251001" turns into "claude-haiku-4-5". Several fetched ids can
        // become equal this way; the grouping below keeps one of them.
        if (const auto* row = find_catalog_model_dated(kind, e.id)) {
            m = from_row(*row);
        } else {
            m.id = e.id;
            // A display name made of blanks counts as none; any other is taken as sent, without
            // trimming. The context window stays unset, and write_json then leaves it out.
            m.label =
                (e.display_name && !trim_unicode(*e.display_name).empty()) ? *e.display_name : e.id;
            m.capabilities = guess_model_capabilities(e.id);
            m.status = ModelStatus::Supported;
        }
        if (!m.capabilities.text_generation) continue;
        rows.push_back(std::move(m));
    }

    // A "-latest" alias is left out when the model it stands for came in the list too.
    std::vector<CatalogModel> kept;
    for (auto& m : rows) {
        const std::string trimmed = trim_unicode(m.id);
        bool drop = false;
        if (trimmed.size() >= 7 && (trimmed.ends_with("-latest") || trimmed.ends_with("/latest"))) {
            // Aliases of the caller's own kind already took the table id above, so this catches
            // those of other kinds' rows: in a list of a kind without rows, "grok-4.6-latest"
            // leads to "grok-4.6" and is dropped if that id was fetched too. The first kind with a
            // matching row decides.
            for (auto k : {ProviderKind::OpenAi, ProviderKind::Anthropic, ProviderKind::Grok,
                           ProviderKind::Gemini}) {
                const auto* row = find_catalog_model_dated(k, m.id);
                if (row == nullptr || ascii_iequals(row->id, m.id)) continue;
                drop = fetched_ids.contains(ascii_lower(row->id));
                break;
            }
        }
        if (!drop) kept.push_back(std::move(m));
    }

    // One model per id without its date: the undated one, else the newest dated one.
    std::map<std::string, std::vector<CatalogModel>> groups;
    for (auto& m : kept) groups[ascii_lower(date_stripped(m.id))].push_back(std::move(m));
    std::vector<CatalogModel> chosen;
    for (auto& [key, group] : groups) {
        if (group.size() == 1) {
            chosen.push_back(std::move(group.front()));
            continue;
        }
        // The key is the lower-cased id without its date, so a row whose id equals it has no date.
        // Of several such rows the first one fetched is taken.
        auto undated = std::find_if(group.begin(), group.end(), [&](const CatalogModel& m) {
            return ascii_iequals(m.id, key);
        });
        if (undated != group.end()) {
            chosen.push_back(std::move(*undated));
            continue;
        }
        // The suffix starts with the year and has a fixed width, so within one form text order is
        // date order; comparing with > brings the newest to the front.
        std::stable_sort(group.begin(), group.end(),
                         [](const CatalogModel& a, const CatalogModel& b) {
                             return model_date_suffix(a.id) > model_date_suffix(b.id);
                         });
        chosen.push_back(std::move(group.front()));
    }

    std::vector<CatalogModel> unique;
    std::set<std::string> seen;
    for (auto& m : chosen) {
        if (seen.insert(ascii_lower(m.id)).second) unique.push_back(std::move(m));
    }
    // The map handed the rows over in key order; this puts them in order of status and label.
    sort_rows(unique);
    return unique;
}

}  // namespace vellumora::llm
