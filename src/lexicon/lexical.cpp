/*
 * Turns a media item's cues into stored lemma tokens, through a remote HTTP service when it can
 * and through the local pipeline otherwise. run_nlp first checks the study language, then the
 * token and the address, and either calls remote_run or notes why it can't. remote_run reads the
 * cues, analyse_remote sends them in chunks and parses each reply, and the tokens are written once
 * after the last chunk has succeeded. A LexicalError is not returned to run_nlp's caller: it
 * becomes the degraded reason and detail of an NlpStatus whose tokens came from the local
 * pipeline.
 */
#include "lexicon/lexical.hpp"

#include <array>

#include <fmt/format.h>

#include "cloud/addresses.hpp"
#include "core/logging.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "lexicon/lemmatizer.hpp"
#include "lexicon/pipeline.hpp"
#include "media/records.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::lexicon {
namespace {

// An absent value and one made of white space alone count the same, so a setting of "  " is
// treated as not set.
bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

Result<void> read_lex_item(const JsonIn& in, LexItem& item) {
    // The readers write straight into `item` through references, so a failure halfway leaves it
    // partly filled. The caller must drop the item on error.
    const std::array fields{
        RecordField{"subtitle_id", FieldRule::Optional,
                    [&](const JsonIn& v) -> Result<void> {
                        item.subtitle_id = TRY(v.i64());
                        return {};
                    }},
        text_field("lemma", item.lemma),
        text_field("pos", item.pos),
        text_field("kind", item.kind),
        text_field("surface", item.surface, FieldRule::Defaulted),
        RecordField{"start_ms", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        item.start_ms = TRY(v.i64());
                        return {};
                    }},
    };
    return in.record("LexItem", fields);
}

}  // namespace

std::string nlp_request_json(std::string_view language, const std::vector<NlpCue>& sentences) {
    JsonWriter w;
    w.begin_object();
    w.member("language", language);
    w.key("sentences");
    w.begin_array();
    for (const auto& c : sentences) {
        w.begin_object();
        w.member("id", c.id);
        w.member("text", c.text);
        w.member("start_ms", c.start_ms);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    auto text = std::move(w).finish();
    // If the writer reports an error, the body becomes an empty JSON object, because this
    // signature has no way to pass an error on.
    return text ? std::move(*text) : std::string("{}");
}

std::vector<NlpCue> nlp_cues_from_subtitles(const std::vector<media::Subtitle>& cues) {
    std::vector<NlpCue> out;
    out.reserve(cues.size());
    // The start goes from fractional seconds to whole milliseconds, cut toward zero: 1.5 s is sent
    // as 1500.
    for (const auto& c : cues) out.push_back({c.id, c.text, seconds_to_ms(c.start_time)});
    return out;
}

Result<std::vector<LexItem>> read_lexical_response(std::string_view body) {
    std::vector<LexItem> items;
    // `items` lives outside the callbacks and grows as the reply is read. TRY leaves the function
    // on an error, so a partly filled list is not returned.
    TRY(read_json_text(body, [&](const JsonIn& in) -> Result<void> {
        const std::array fields{
            RecordField{"items", FieldRule::Defaulted, [&](const JsonIn& v) -> Result<void> {
                            return v.list([&](const JsonIn& e) -> Result<void> {
                                LexItem item;
                                TRY(read_lex_item(e, item));
                                // Appended after the whole item was read, so a failed item never
                                // enters the list.
                                items.push_back(std::move(item));
                                return {};
                            });
                        }}};
        return in.record("LexicalResponse", fields);
    }));
    return items;
}

// The texts that write_json puts into the status, so whatever reads that JSON depends on their
// spelling. The switch has no default label, which lets compilers warn when a new enumerator lacks
// a case.
std::string_view degraded_reason_text(DegradedReason r) {
    switch (r) {
        case DegradedReason::Offline:
            return "offline";
        case DegradedReason::NotConfigured:
            return "not_configured";
        case DegradedReason::NotSignedIn:
            return "not_signed_in";
        case DegradedReason::Auth:
            return "auth";
        case DegradedReason::ApiError:
            return "api_error";
    }
    // Reached for a value outside the named enumerators, which a cast could produce. It is then
    // reported like ApiError.
    return "api_error";
}

// The spelling used in run_nlp's log line, kept apart from degraded_reason_text so that one can
// change without the other.
std::string_view degraded_reason_debug(DegradedReason r) {
    switch (r) {
        case DegradedReason::Offline:
            return "Offline";
        case DegradedReason::NotConfigured:
            return "NotConfigured";
        case DegradedReason::NotSignedIn:
            return "NotSignedIn";
        case DegradedReason::Auth:
            return "Auth";
        case DegradedReason::ApiError:
            return "ApiError";
    }
    return "ApiError";
}

void write_json(JsonWriter& w, const NlpStatus& s) {
    w.begin_object();
    w.member("source", s.source);
    // Written with key and integer instead of member, after a cast from unsigned to signed; counts
    // up to 2^63 - 1 keep their value.
    w.key("token_count");
    w.integer(static_cast<std::int64_t>(s.token_count));
    w.key("degraded_reason");
    if (s.degraded_reason) {
        w.string(degraded_reason_text(*s.degraded_reason));
    } else {
        w.null();
    }
    w.member("detail", s.detail);
    w.end_object();
}

// Tests two alternatives by pointer and takes the third for granted. A fourth alternative in
// LexicalError needs its own branch here, or std::get throws std::bad_variant_access. Status 503
// with body "busy" gives "503: busy".
std::string lexical_error_text(const LexicalError& e) {
    if (auto* t = std::get_if<LexicalTransport>(&e)) return "transport: " + t->text;
    if (auto* h = std::get_if<LexicalHttp>(&e)) return fmt::format("{}: {}", h->status, h->body);
    return "parse: " + std::get<LexicalParse>(e).text;
}

// The same two tests that run_nlp makes one by one, there to tell a missing token from a missing
// address. Keep them in step.
bool remote_lexical_configured(const std::optional<std::string>& token,
                               const std::optional<std::string>& base_url) {
    return !blank(token) && !blank(base_url);
}

// kLexicalPath begins with "/", so a slash left at the end of the base would be doubled in the
// request address. A base ending in "api//" ends in "api" afterwards, and a base of slashes alone
// becomes empty.
LexicalClient new_lexical_client(std::string_view base_url, std::string token) {
    std::string base(base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return LexicalClient{std::move(base), std::move(token)};
}

std::variant<std::vector<LexItem>, LexicalError> analyse_remote(const LexicalClient& client,
                                                                const std::vector<NlpCue>& cues) {
    // Gathers across requests. Any error return drops it, so the caller gets either the items of
    // all chunks or an error. With no cues the loop sends nothing and the result is an empty list.
    std::vector<LexItem> all;
    for (std::size_t at = 0; at < cues.size(); at += kCuesPerRequest) {
        // The last chunk may be short: 1200 cues go out as [0, 500), [500, 1000) and [1000, 1200).
        const auto end = std::min(cues.size(), at + kCuesPerRequest);
        const std::vector<NlpCue> chunk(cues.begin() + static_cast<std::ptrdiff_t>(at),
                                        cues.begin() + static_cast<std::ptrdiff_t>(end));
        HttpRequest req;
        req.method = "POST";
        req.url = client.base_url + std::string(kLexicalPath);
        req.headers = {bearer_header(client.token), "Content-Type: application/json"};
        // The language is fixed, which fits because run_nlp turns away every other study language
        // before it gets here.
        req.body = nlp_request_json("en", chunk);
        req.timeouts = client.timeouts;
        auto reply = http_send(req);
        // No HTTP reply came at all. run_nlp reports this kind as Offline.
        if (!reply) return LexicalTransport{reply.error().text()};
        // The status is tested before the body's own error, so a 401 whose body is damaged still
        // arrives as LexicalHttp and can be recognised as an Auth failure.
        if (!reply->success()) {
            return LexicalHttp{reply->status, reply_text(*reply).value_or("")};
        }
        if (reply->body_error) return LexicalParse{*reply->body_error};
        auto body = reply_text(*reply);
        if (!body) return LexicalParse{"the reply's body could not be read"};
        auto items = read_lexical_response(*body);
        if (!items) return LexicalParse{items.error().text()};
        for (auto& i : *items) all.push_back(std::move(i));
    }
    return all;
}

std::vector<LemmaToken> lemma_tokens_from_remote(const std::vector<LexItem>& items,
                                                 const Lexicon* lex) {
    std::vector<LemmaToken> out;
    out.reserve(items.size());
    for (const auto& i : items) {
        LemmaToken t;
        t.subtitle_id = i.subtitle_id;
        // Without a Lexicon the word list is passed as null, so restore_silent_e has to accept a
        // null pointer.
        t.lemma = restore_silent_e(i.lemma, i.surface, lex ? &lex->words : nullptr);
        // An empty part of speech from the service is left unset instead of being stored as an
        // empty string.
        if (!i.pos.empty()) t.pos = i.pos;
        t.surface = i.surface;
        t.start_ms = i.start_ms;
        // Every kind except exactly "word" counts as a phrase, an empty one included.
        t.is_phrase = i.kind != "word";
        t.kind = i.kind;
        t.source = "spacy";
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<std::string> resolve_lexical_base_url(cloud::CloudState& cloud) {
    auto endpoint = cloud::resolve_prosody_endpoint(cloud);
    // Without an endpoint there is no address, even when the override variable is set, because the
    // variable is read after this test.
    if (!endpoint) return std::nullopt;
    auto over = cloud::env_text(cloud::kLexicalBaseUrlVar);
    // The view points into `over`, which therefore has to stay alive during the call.
    return cloud::trim_base_url(over ? std::optional<std::string_view>(*over) : std::nullopt,
                                *endpoint);
}

namespace {

// The remote run: the number of tokens stored, or why it failed.
std::variant<std::uint64_t, LexicalError> remote_run(const NlpRunContext& ctx,
                                                     const db::DbPool& pool, std::int64_t video_id,
                                                     const std::string& token) {
    auto lex = ctx.dictionary->lexicon();  // without a dictionary the lemmas go uncorrected
    auto cues = subtitles::list_cues(pool, video_id);
    // Database errors travel as LexicalParse too, since LexicalError has no alternative for them.
    // run_nlp then reports ApiError and goes on to the local pipeline.
    if (!cues) return LexicalParse{"db: " + cues.error().text()};
    std::vector<LemmaToken> rows;
    // With no cues the service isn't contacted, yet the empty row list still goes to
    // replace_lemma_tokens, and the run counts as a success with 0 tokens.
    if (!cues->empty()) {
        // Dereferences the optional address, so the caller must have checked it; run_nlp does so
        // with blank().
        auto client = new_lexical_client(*ctx.lexical_base_url, token);
        client.timeouts = ctx.timeouts;
        auto got = analyse_remote(client, nlp_cues_from_subtitles(*cues));
        if (auto* e = std::get_if<LexicalError>(&got)) return *e;
        rows = lemma_tokens_from_remote(std::get<std::vector<LexItem>>(got),
                                        lex ? lex->get() : nullptr);
    }
    // Comes after the last request, so a network or parse failure returns before the stored tokens
    // are touched.
    if (auto r = replace_lemma_tokens(pool, video_id, rows); !r) {
        return LexicalParse{"db: " + r.error().text()};
    }
    return static_cast<std::uint64_t>(rows.size());
}

}  // namespace

Result<NlpStatus> run_nlp(const NlpRunContext& ctx, const db::DbPool& pool, std::int64_t video_id,
                          const std::optional<std::string>& access_token) {
    const auto lang = language::study_lang_for_media(pool, video_id);
    // An unsupported language is an error and not a degraded run, so no tokens are written and no
    // status is returned.
    if (lang != "en") return fail("vocab-language-unsupported: " + lang);
    std::optional<DegradedReason> reason;
    std::optional<std::string> detail;
    // The token is tested first: when both the token and the address are missing, the reason is
    // NotSignedIn.
    if (blank(access_token)) {
        reason = DegradedReason::NotSignedIn;
    } else if (blank(ctx.lexical_base_url)) {
        reason = DegradedReason::NotConfigured;
    }
    if (reason) {
        logging::diag(fmt::format("[vocab] lexical skipped → local (reason=Some({}))",
                                  degraded_reason_debug(*reason)));
    } else {
        auto got = remote_run(ctx, pool, video_id, *access_token);
        if (auto* n = std::get_if<std::uint64_t>(&got)) {
            logging::diag(fmt::format("[vocab] lexical ok: {} items (source=spacy)", *n));
            return NlpStatus{"spacy", *n, std::nullopt, std::nullopt};
        }
        const auto& e = std::get<LexicalError>(got);
        // A 401 is the one status with a reason of its own. A 403 or 500, an unreadable reply and
        // a database error all end as ApiError.
        if (std::holds_alternative<LexicalTransport>(e)) {
            reason = DegradedReason::Offline;
        } else if (auto* h = std::get_if<LexicalHttp>(&e); h && h->status == 401) {
            reason = DegradedReason::Auth;
        } else {
            reason = DegradedReason::ApiError;
        }
        detail = lexical_error_text(e);
        logging::diag("[vocab] lexical failed → local: " + *detail);
    }
    // Reached when the service was skipped and when it failed. There is no further fallback, so an
    // error here fails the run.
    const auto stored = TRY(local_lemma_tokens_locked(*ctx.dictionary, pool, video_id));
    // `reason` is set on every path to this point, while `detail` stays empty when the service was
    // skipped, because nothing failed.
    return NlpStatus{"local", static_cast<std::uint64_t>(stored), reason, detail};
}

}  // namespace vellumora::lexicon
