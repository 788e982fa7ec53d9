/*
 * Uploads a job as a multipart form, then polls it in a blocking loop until it is done, failed,
 * cancelled or out of time. submit_cloud_job gives the id that poll_cloud_job needs. Each turn of
 * the loop calls poll_once, which turns a failed exchange into a text and a transient flag; the
 * loop alone decides on retries, pauses and progress lines, and interpret_job_status says what a
 * good reply means. A refusal's body is cut to an excerpt before it is logged or shown.
 */
#include "speech/prosody_api.hpp"

#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "subtitles/generation.hpp"

namespace vellumora::speech {
namespace {

constexpr std::size_t kExcerptChars = 240;

std::string status_line(int status) { return fmt::format("{} {}", status, status_reason(status)); }

// A body that gives no text counts as empty, which makes a 404 poll reply transient in
// cloud_job_poll_error.
std::string body_text(const HttpReply& reply) { return reply_text(reply).value_or(""); }

// One generator per thread, so jobs on several threads need no lock. Each half is 64 bits padded
// to 16 hex digits, so a boundary has 46 characters, under the 70 that multipart allows.
std::string random_boundary() {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    return fmt::format("----vellumora-{:016x}{:016x}", rng(), rng());
}

// A form field's name or file name inside the quotes of Content-Disposition.
std::string form_quoted(std::string_view s) {
    std::string out;
    // A quote would end the quoted name and a line break the header line, so a"b.wav goes out as
    // a_b.wav.
    for (char c : s) {
        if (c == '"' || c == '\r' || c == '\n') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

// "{context}: {error}" with the request's address cut out of the client's text: the texts reach
// the page and the logs, and an address is no business of either.
std::string request_error(std::string_view context, std::string_view error,
                          const std::string& url) {
    std::string text(error);
    // An empty url would match at every step and erase nothing, so the loop would never end.
    if (!url.empty()) {
        for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
            text.erase(at, url.size());
        }
    }
    return fmt::format("{}: {}", context, trim_ascii(text));
}

struct PollAnswer {
    std::optional<PollFailure> failure;
    JobStatus status;
};

PollAnswer poll_once(const CloudJobClient& client, CloudJobKind kind, const std::string& id,
                     const ResultReader& read_result) {
    const std::string_view label = job_label(kind);
    const std::string_view path = job_path(kind);
    HttpRequest req;
    req.method = "GET";
    req.url = fmt::format("{}/v1/{}/{}", client.base, path, id);
    req.headers.push_back(bearer_header(client.token));
    req.timeouts.connect = kJobConnectTimeout;
    req.timeouts.total = kJobPollTimeout;
    PollAnswer answer;
    auto reply = http_send(req);
    if (!reply) {
        answer.failure = PollFailure{
            request_error(fmt::format("{} poll request", label), reply.error().text(), req.url),
            true};
        return answer;
    }
    // The status is judged before body_error, so a refusal whose body broke off is still sorted by
    // its code.
    if (!reply->success()) {
        const std::string body = body_text(*reply);
        logging::diag(fmt::format("[{} poll] {}: {}", path, status_line(reply->status),
                                  job_error_log_excerpt(body, client.token)));
        answer.failure = cloud_job_poll_error(kind, reply->status, body);
        return answer;
    }
    if (reply->body_error) {
        answer.failure =
            PollFailure{fmt::format("{} poll parse: {}", label, *reply->body_error), true};
        return answer;
    }
    // A reply that does not parse is retried like a lost connection, so read_result can run again
    // on a later poll and may find its record partly filled.
    auto parsed = parse_job_status(body_text(*reply), read_result);
    if (!parsed) {
        answer.failure =
            PollFailure{fmt::format("{} poll parse: {}", label, parsed.error().text()), true};
        return answer;
    }
    answer.status = std::move(*parsed);
    return answer;
}

}  // namespace

CloudJobClient prosody_api_client(std::string_view base, std::string token) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return CloudJobClient{std::string(base), std::move(token)};
}

EncodedForm encode_form(const Form& form) {
    std::string boundary;
    for (;;) {
        boundary = random_boundary();
        bool clash = false;
        // The boundary inside a value would end that part early for the receiver, so a new one is
        // drawn until no value holds it.
        for (const auto& p : form) clash = clash || p.value.find(boundary) != std::string::npos;
        if (!clash) break;
    }
    std::size_t size = 0;
    for (const auto& p : form) size += p.value.size() + 256;
    EncodedForm out;
    out.content_type = "multipart/form-data; boundary=" + boundary;
    out.body.reserve(size + boundary.size() + 8);
    for (const auto& p : form) {
        // A part is a line of "--" and the boundary, its headers, an empty line, then the value;
        // the CRLF after the value belongs to the next boundary line. The last line, with "--" at
        // its end too, closes the form, so an empty form is that line alone.
        out.body += "--" + boundary + "\r\n";
        out.body += "Content-Disposition: form-data; name=\"" + form_quoted(p.name) + "\"";
        if (p.file_name) out.body += "; filename=\"" + form_quoted(*p.file_name) + "\"";
        out.body += "\r\n";
        if (p.content_type) out.body += "Content-Type: " + *p.content_type + "\r\n";
        out.body += "\r\n";
        out.body += p.value;
        out.body += "\r\n";
    }
    out.body += "--" + boundary + "--\r\n";
    return out;
}

std::string error_body_message(std::string_view body) {
    auto parsed = parse_strict(body);
    if (!parsed) return std::string(body);
    const Json& j = *parsed;
    if (j.is_object()) {
        // An error message wins over detail even when it is empty. A detail that is a list is
        // passed over, so {"detail":[1]} comes back whole.
        if (auto e = j.find("error"); e != j.end() && e->is_object()) {
            if (auto m = e->find("message"); m != e->end() && m->is_string()) {
                return m->get<std::string>();
            }
        }
        if (auto d = j.find("detail"); d != j.end() && d->is_string()) return d->get<std::string>();
    }
    return std::string(body);
}

std::string truncate_job_error_body(std::string_view text) {
    const std::string t = trim_unicode(text);
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < t.size() && chars < kExcerptChars) {
        // Steps over whole UTF-8 sequences, so the cut does not split a character; an ill-formed
        // stretch counts as one. 300 two-byte letters stop at byte 480 and get the ellipsis, while
        // exactly 240 reach the end and come back uncut.
        std::size_t maximal = 0;
        std::size_t len = utf8_sequence_length(t, i, maximal);
        i += len > 0 ? len : maximal;
        ++chars;
    }
    if (i >= t.size()) return t;
    return t.substr(0, i) + "…";
}

std::string job_error_log_excerpt(std::string_view body, std::string_view token) {
    // Both replacements come before the cut; a token lying across character 240 would otherwise be
    // left in part and no longer match.
    std::string text(body);
    if (!token.empty()) {
        // The search goes on after the three stars, or a token made of stars would match its own
        // replacement for ever. An empty token would match everywhere, hence the check.
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 3)) {
            text.replace(at, token.size(), "***");
        }
    }
    constexpr std::string_view kBearer = "Bearer ";
    for (auto at = text.find(kBearer); at != std::string::npos;
         at = text.find(kBearer, at + kBearer.size() + 3)) {
        const auto start = at + kBearer.size();
        auto end = start;
        // The credential runs to the next space, quote, comma or line end: Bearer abc, x becomes
        // Bearer ***, x. Stars left by the token pass are replaced by the same stars.
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' &&
               text[end] != ',' && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        text.replace(start, end - start, "***");
    }
    return truncate_job_error_body(text);
}

std::string cloud_job_error_message(CloudJobKind kind, int status, std::string_view body) {
    const std::string_view label = job_label(kind);
    switch (status) {
        case 404:
            return fmt::format(
                "{} service is unavailable (starting up or not yet deployed) — try again in a "
                "minute",
                label);
        case 413:
            // The label stands inside the sentence here, hence lower case: "Audio file is too
            // large for cloud transcription".
            return fmt::format("Audio file is too large for {}", ascii_lower(label));
        case 422:
            return fmt::format("{} rejected the audio: {}", label,
                               truncate_job_error_body(error_body_message(body)));
        case 429:
            return fmt::format("{} is busy — try again in a minute", label);
        case 503:
            return fmt::format("{} is not configured on the server", label);
        default:
            return fmt::format("{} API {}: {}", job_path(kind), status_line(status),
                               truncate_job_error_body(body));
    }
}

PollFailure cloud_job_poll_error(CloudJobKind kind, int status, std::string_view body) {
    const std::string_view path = job_path(kind);
    if (status == 404) {
        if (trim_unicode(body).empty()) {
            return {fmt::format("{} poll: empty 404 from the proxy (pod unreachable)", path), true};
        }
        return {fmt::format("{} job expired or was lost — please try again", job_label(kind)),
                false};
    }
    // A 502 is retried by poll_cloud_job, while a 401 ends its wait at once.
    const bool transient = status == 408 || status == 429 || (status >= 500 && status <= 599);
    return {fmt::format("{} poll API {}: {}", path, status,
                        truncate_job_error_body(error_body_message(body))),
            transient};
}

Result<JobSubmitted> submit_cloud_job(const CloudJobClient& client, CloudJobKind kind,
                                      const Form& form) {
    const std::string_view label = job_label(kind);
    const std::string_view path = job_path(kind);
    EncodedForm encoded = encode_form(form);
    HttpRequest req;
    req.method = "POST";
    req.url = fmt::format("{}/v1/{}", client.base, path);
    req.headers.push_back(bearer_header(client.token));
    req.headers.push_back("Content-Type: " + encoded.content_type);
    req.body = std::move(encoded.body);
    req.timeouts.connect = kJobConnectTimeout;
    // No limit on the whole exchange, as a long recording over a slow link takes its time; the
    // idle limit ends a stalled one.
    req.timeouts.total = std::chrono::milliseconds(0);
    req.timeouts.idle = kJobUploadStall;
    auto reply = http_send(req);
    if (!reply) {
        return fail(request_error(fmt::format("{} request", label), reply.error().text(), req.url));
    }
    if (reply->success()) {
        if (reply->body_error) {
            return fail(fmt::format("{} submit parse: {}", label, *reply->body_error));
        }
        auto parsed = parse_job_submitted(body_text(*reply));
        if (!parsed) return fail(fmt::format("{} submit parse: {}", label, parsed.error().text()));
        return parsed;
    }
    const std::string body = body_text(*reply);
    logging::diag(fmt::format("[{} submit] {}: {}", path, status_line(reply->status),
                              job_error_log_excerpt(body, client.token)));
    return fail(cloud_job_error_message(kind, reply->status, body));
}

// Until the job ends: the cancel flag and the deadline (1800 s from the start) are checked before
// every poll; a transient failure is retried after 2 s, at most 15 times in a row (any good poll
// starts the count again), with a progress line each time; a pending job shows its place in the
// queue, or the caller's running line, each line pushed only when it changes; the first poll
// goes out at once.
Result<void> poll_cloud_job(const CloudJobClient& client, CloudJobKind kind,
                            const std::string& job_id, const std::string& running_line,
                            const std::atomic<bool>* cancel, const ResultReader& read_result,
                            const JobWaitHooks& hooks) {
    const std::string_view label = job_label(kind);
    auto now = [&] { return hooks.now ? hooks.now() : std::chrono::steady_clock::now(); };
    auto pause = [&] {
        if (hooks.sleep) {
            hooks.sleep(kJobPollInterval);
        } else {
            std::this_thread::sleep_for(kJobPollInterval);
        }
    };
    auto push = [&](const std::string& line) {
        if (hooks.line) hooks.line(line);
    };
    // Taken once, so retries do not extend it. It is checked between polls only: a poll begun just
    // before it may end after it and still count.
    const auto deadline = now() + kJobDeadline;
    int retries = 0;
    std::string last_line;
    for (;;) {
        // A flag set during a poll or a pause is seen here on the next turn, so a job found done
        // in the meantime still returns success. cancel may be null.
        if (cancel && cancel->load()) return fail(std::string(subtitles::kGenerationCancelled));
        if (now() >= deadline) {
            return fail(
                fmt::format("{} timed out — the job is still running on the server", label));
        }
        PollAnswer answer = poll_once(client, kind, job_id, read_result);
        if (answer.failure) {
            if (!answer.failure->transient) return fail(std::move(answer.failure->text));
            ++retries;
            // Failures 1 to 15 are retried; the 16th in a row ends the wait.
            if (retries > kJobMaxRetries) {
                return fail(fmt::format(
                    "{} lost contact with the server ({}) — the job may still be running; try "
                    "again in a moment",
                    label, answer.failure->text));
            }
            logging::diag(fmt::format("[{} poll] transient failure {}: {}", job_path(kind), retries,
                                      answer.failure->text));
            // Kept in last_line so that the queue or running line is pushed again after recovery,
            // even if it is the same as before.
            last_line =
                fmt::format("[Cloud] lost contact, retrying ({}/{})", retries, kJobMaxRetries);
            push(last_line);
            pause();
            continue;
        }
        retries = 0;
        // An unknown status, or a success without a result, leaves here as an error at once,
        // without a retry.
        auto outcome = TRY(interpret_job_status(kind, answer.status));
        if (outcome.kind == JobOutcome::Kind::Done) return {};
        if (outcome.kind == JobOutcome::Kind::Failed) return fail(std::move(outcome.message));
        const auto& pending = outcome;
        // Position 0 is shown as 1. The value is widened to 64 bits first, or 4294967295 plus 1
        // would wrap to 0.
        std::string line =
            pending.queue_position
                ? fmt::format("[Cloud] queued (position {})",
                              static_cast<std::uint64_t>(*pending.queue_position) + 1)
                : running_line;
        if (line != last_line) {
            push(line);
            last_line = std::move(line);
        }
        pause();
    }
}

}  // namespace vellumora::speech
