#pragma once
// The client of the cloud job service: an audio upload answered at once with a job id, then a
// status request every two seconds until the job has ended, with retries of transient failures,
// an overall deadline, progress lines, cancellation, and one text for every way a job can end
// badly. Transcription and diarisation (subtitle generation) and the comparison of a learner's
// take with the reference (prosody practice) all go through it.
//
// Each job has a client of its own; nothing is shared between jobs, so several may run at once.
// Every call blocks its thread (the waits between polls too): run them on a task. The clock and
// the sleep are injectable so the tests need not wait.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "speech/job_records.hpp"

namespace vellumora::speech {

// The service's base address (every trailing "/" removed) and the learner's bearer token.
struct CloudJobClient {
    std::string base;
    std::string token;
};
[[nodiscard]] CloudJobClient prosody_api_client(std::string_view base, std::string token);

// One part of a multipart form: a text field, or a file with its name and content type.
struct FormPart {
    std::string name{};
    std::string value{};  // the text, or the file's bytes
    std::optional<std::string> file_name{};
    std::optional<std::string> content_type{};
};
using Form = std::vector<FormPart>;

// The form as a multipart/form-data body with a boundary that occurs in no part.
struct EncodedForm {
    std::string content_type;
    std::string body;
};
[[nodiscard]] EncodedForm encode_form(const Form& form);

// The limits of the exchanges: a connection must open within 10 s; a poll must end within 30 s;
// an upload may take as long as it needs while bytes flow, but a peer that moves nothing for two
// minutes ends it (a stalled service would otherwise hold the command for ever).
inline constexpr std::chrono::seconds kJobConnectTimeout{10};
inline constexpr std::chrono::seconds kJobPollTimeout{30};
inline constexpr std::chrono::seconds kJobUploadStall{120};
inline constexpr std::chrono::seconds kJobPollInterval{2};
inline constexpr std::chrono::seconds kJobDeadline{1800};
inline constexpr int kJobMaxRetries = 15;

// POST "{base}/v1/{path}" once, never retried. Errors: "{label} request: {why}" (the client's
// text with the request's address cut out), "{label} submit parse: {why}", and
// cloud_job_error_message for a refused upload.
[[nodiscard]] Result<JobSubmitted> submit_cloud_job(const CloudJobClient& client, CloudJobKind kind,
                                                    const Form& form);

// The text of a refused upload: 404 service unavailable, 413 too large, 422 rejected (with the
// body's message), 429 busy, 503 not configured, else "{path} API {code reason}: {excerpt}".
[[nodiscard]] std::string cloud_job_error_message(CloudJobKind kind, int status,
                                                  std::string_view body);

struct PollFailure {
    std::string text;
    bool transient = false;
};
// A poll answered outside 200-299: 404 with an empty body is transient (the proxy could not
// reach the service), with a body fatal (the job is gone); 408, 429 and 5xx are transient; any
// other status is fatal.
[[nodiscard]] PollFailure cloud_job_poll_error(CloudJobKind kind, int status,
                                               std::string_view body);

// The "error" object's "message", else the "detail" string, else the whole body.
[[nodiscard]] std::string error_body_message(std::string_view body);
// Trimmed; more than 240 characters are cut to 240 followed by "…".
[[nodiscard]] std::string truncate_job_error_body(std::string_view text);
// A refused job's body as the log keeps it: cut as truncate_job_error_body cuts it, with the
// client's `token` and every "Bearer " credential replaced by "***" first, so a service that
// echoes the request puts no secret on standard error.
[[nodiscard]] std::string job_error_log_excerpt(std::string_view body, std::string_view token);

// What the wait loop needs from outside; empty members take the real clock, a real sleep and
// no progress lines.
struct JobWaitHooks {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(const std::string& line)> line;  // a "whisper-line" for the page
};

// Polls GET "{base}/v1/{path}/{id}" until the job ends (see the .cpp file for the rules) and
// answers once the result was read by `read_result`. Errors: "GENERATION_CANCELLED" (the flag
// set at the start of a poll; the job on the server is not told), "{label} timed out — the job
// is still running on the server", "{label} lost contact with the server ({why}) — the job may
// still be running; try again in a moment", the poll failures, and interpret_job_status's.
[[nodiscard]] Result<void> poll_cloud_job(const CloudJobClient& client, CloudJobKind kind,
                                          const std::string& job_id,
                                          const std::string& running_line,
                                          const std::atomic<bool>* cancel,
                                          const ResultReader& read_result,
                                          const JobWaitHooks& hooks = {});

}  // namespace vellumora::speech
