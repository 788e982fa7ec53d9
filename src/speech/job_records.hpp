#pragma once
// The replies of the cloud job service, read strictly (core/record_reader): the answer to an
// upload (JobSubmitted), the answer to a status request (a job's status word, its place in the
// queue, its result once done, its error once failed), and the results of the transcription and
// diarisation jobs; and what a status means for the poller.
//
// Rules of every record here: an object (keys in any order, unknown keys skipped whatever their
// value, a key given twice refused) or the array of its values in field order; "default" fields
// may be missing (and left off the end of an array), "optional" ones may be missing or null.
// Pure; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record_reader.hpp"
#include "core/result.hpp"

namespace vellumora::speech {

enum class CloudJobKind { Diarization, Transcription, Comparison };

// "diarizations", "transcriptions", "comparisons": part of every address and technical text.
[[nodiscard]] std::string_view job_path(CloudJobKind kind);
// "Cloud diarization", "Cloud transcription", "Prosody comparison": the start of the learner's
// texts.
[[nodiscard]] std::string_view job_label(CloudJobKind kind);

// id required; status default ""; queue_position default none.
struct JobSubmitted {
    std::string id;
    std::string status;
    std::optional<std::uint32_t> queue_position;
};

// type, code, message: each default "".
struct JobErrorDetail {
    std::string type;
    std::string code;
    std::string message;
};

// A detail (an object or an array) or a plain string, tried in that order.
struct JobError {
    std::variant<JobErrorDetail, std::string> value;
    // The plain string, or the detail's message.
    [[nodiscard]] const std::string& message() const;
};

// A status reply whose result the caller reads: status default "", queue_position optional (a
// 32-bit unsigned integer), result optional (read by the caller's reader when present and not
// null), error optional.
struct JobStatus {
    std::string status;
    std::optional<std::uint32_t> queue_position;
    bool has_result = false;
    std::optional<JobError> error;
};

// Reads the result member into the caller's record.
using ResultReader = std::function<Result<void>(const JsonIn&)>;

[[nodiscard]] Result<JobSubmitted> parse_job_submitted(std::string_view body);
[[nodiscard]] Result<JobStatus> parse_job_status(std::string_view body,
                                                 const ResultReader& read_result);

// start and end optional (seconds), text default "".
struct TranscriptSeg {
    std::optional<double> start;
    std::optional<double> end;
    std::string text;
};
// segments default empty.
struct TranscriptResult {
    std::vector<TranscriptSeg> segments;
};
// start, end optional, text default "", speaker default none.
struct DiarizedSeg {
    std::optional<double> start;
    std::optional<double> end;
    std::string text;
    std::optional<std::string> speaker;
};
// speakers default empty (the client does not use them), segments default empty.
struct DiarizedTranscriptResult {
    std::vector<std::string> speakers;
    std::vector<DiarizedSeg> segments;
};

[[nodiscard]] Result<void> read_transcript_result(const JsonIn& in, TranscriptResult& out);
[[nodiscard]] Result<void> read_diarized_result(const JsonIn& in, DiarizedTranscriptResult& out);

// What a status reply means for the poller: pending (with its place in the queue, when known),
// done (the result was read), or failed (with the text to show).
struct JobOutcome {
    enum class Kind { Pending, Done, Failed };
    Kind kind = Kind::Pending;
    std::optional<std::uint32_t> queue_position;
    std::string message;
};

// "queued"/"running": pending; "done"/"succeeded": done, or "{label} job reported success but
// returned no result" without a result; "error"/"failed": failed with the error's message when
// it is not empty, else "{label} failed"; any other word (compared exactly): "{label} job
// reported unknown status: {word}".
[[nodiscard]] Result<JobOutcome> interpret_job_status(CloudJobKind kind, const JobStatus& status);

}  // namespace vellumora::speech
