/*
 * Turns reply bodies of the job service into records, and a status word into a decision. The
 * record readers list their fields, each with a rule and a target, and hand the list to
 * JsonIn::record; the order of that list is the order of the array form. parse_job_status lets the
 * caller's reader take the result during the parse, and interpret_job_status afterwards looks only
 * at the finished record.
 */
#include "speech/job_records.hpp"

#include <fmt/format.h>

namespace vellumora::speech {
namespace {

// The field keeps a reference to out, so it must be used while the record lives. A value that is
// no u32 fails the read and leaves out as it was.
RecordField u32_field(std::string_view key, std::optional<std::uint32_t>& out, FieldRule rule) {
    return {key, rule, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.u32());
                return {};
            }};
}

// With all three defaulted, {} reads as a detail with an empty message, and interpret_job_status
// then falls back to its own text.
Result<void> read_error_detail(const JsonIn& in, JobErrorDetail& out) {
    const RecordField fields[] = {
        text_field("type", out.type, FieldRule::Defaulted),
        text_field("code", out.code, FieldRule::Defaulted),
        text_field("message", out.message, FieldRule::Defaulted),
    };
    return in.record("JobErrorDetail", fields);
}

// An untagged choice: the first form that reads whole wins.
Result<void> read_job_error(const JsonIn& in, JobError& out) {
    // The detail is read into a local, so a container that fails, such as {"message": 5}, leaves
    // out untouched and its own error gives way to the one below. A number ends there too.
    if (in.node().is_container()) {
        JobErrorDetail detail;
        if (read_error_detail(in, detail)) {
            out.value = std::move(detail);
            return {};
        }
    } else if (auto text = in.text()) {
        out.value = std::move(*text);
        return {};
    }
    return fail(in.error_after("data did not match any variant of untagged enum JobError"));
}

// Missing times stay nullopt, which keeps an unknown start apart from 0 s. The array form is
// [start, end, text], such as [1.5, 2.0, "hi"].
Result<void> read_transcript_seg(const JsonIn& in, TranscriptSeg& out) {
    const RecordField fields[] = {
        optional_f64_field("start", out.start),
        optional_f64_field("end", out.end),
        text_field("text", out.text, FieldRule::Defaulted),
    };
    return in.record("TranscriptSeg", fields);
}

Result<void> read_diarized_seg(const JsonIn& in, DiarizedSeg& out) {
    const RecordField fields[] = {
        optional_f64_field("start", out.start),
        optional_f64_field("end", out.end),
        text_field("text", out.text, FieldRule::Defaulted),
        optional_text_field("speaker", out.speaker, FieldRule::OptionalDefaulted),
    };
    return in.record("DiarizedSeg", fields);
}

Result<void> read_text(const JsonIn& in, std::string& out) {
    out = TRY(in.text());
    return {};
}

}  // namespace

std::string_view job_path(CloudJobKind kind) {
    switch (kind) {
        case CloudJobKind::Diarization:
            return "diarizations";
        case CloudJobKind::Transcription:
            return "transcriptions";
        case CloudJobKind::Comparison:
            return "comparisons";
    }
    return "";
}

std::string_view job_label(CloudJobKind kind) {
    switch (kind) {
        case CloudJobKind::Diarization:
            return "Cloud diarization";
        case CloudJobKind::Transcription:
            return "Cloud transcription";
        case CloudJobKind::Comparison:
            return "Prosody comparison";
    }
    return "";
}

// The reference points into this JobError, so it lasts no longer than the error and its current
// value.
const std::string& JobError::message() const {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return std::get<JobErrorDetail>(value).message;
}

Result<JobSubmitted> parse_job_submitted(std::string_view body) {
    JobSubmitted out;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            text_field("id", out.id),
            text_field("status", out.status, FieldRule::Defaulted),
            u32_field("queue_position", out.queue_position, FieldRule::OptionalDefaulted),
        };
        return in.record("JobSubmitted", fields);
    }));
    return out;
}

Result<JobStatus> parse_job_status(std::string_view body, const ResultReader& read_result) {
    JobStatus out;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            text_field("status", out.status, FieldRule::Defaulted),
            u32_field("queue_position", out.queue_position, FieldRule::Optional),
            {"result", FieldRule::Optional,
             [&](const JsonIn& v) -> Result<void> {
                 // Runs whatever the status says, as the keys come in any order. has_result is set
                 // only after the reader succeeds; a null or missing result does not get here, so
                 // "done" with "result": null is later refused as a success without a result.
                 TRY(read_result(v));
                 out.has_result = true;
                 return {};
             }},
            {"error", FieldRule::Optional,
             [&](const JsonIn& v) -> Result<void> {
                 JobError e;
                 TRY(read_job_error(v, e));
                 out.error = std::move(e);
                 return {};
             }},
        };
        return in.record("JobStatus", fields);
    }));
    return out;
}

Result<void> read_transcript_result(const JsonIn& in, TranscriptResult& out) {
    const RecordField fields[] = {list_field("segments", out.segments, read_transcript_seg)};
    return in.record("TranscriptResult", fields);
}

// speakers comes first in the array form, so it has to be listed to keep segments in second place;
// an entry that is no string fails the whole result.
Result<void> read_diarized_result(const JsonIn& in, DiarizedTranscriptResult& out) {
    const RecordField fields[] = {
        list_field("speakers", out.speakers, read_text),
        list_field("segments", out.segments, read_diarized_seg),
    };
    return in.record("DiarizedTranscriptResult", fields);
}

Result<JobOutcome> interpret_job_status(CloudJobKind kind, const JobStatus& status) {
    const std::string_view s = status.status;
    const std::string_view label = job_label(kind);
    if (s == "queued" || s == "running") {
        return JobOutcome{JobOutcome::Kind::Pending, status.queue_position, {}};
    }
    if (s == "done" || s == "succeeded") {
        if (!status.has_result) {
            return fail(fmt::format("{} job reported success but returned no result", label));
        }
        return JobOutcome{JobOutcome::Kind::Done, std::nullopt, {}};
    }
    if (s == "error" || s == "failed") {
        if (status.error && !status.error->message().empty()) {
            return JobOutcome{JobOutcome::Kind::Failed, std::nullopt, status.error->message()};
        }
        return JobOutcome{JobOutcome::Kind::Failed, std::nullopt, fmt::format("{} failed", label)};
    }
    // A reply without a status lands here with an empty word, and so does "Done", since case
    // counts.
    return fail(fmt::format("{} job reported unknown status: {}", label, s));
}

}  // namespace vellumora::speech
