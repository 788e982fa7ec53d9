/*
 * Carries subtitle lines through one alignment exchange and back. Lines are grouped, each group
 * gets a clip, its lines are sent with times relative to that clip, and the reply's words are
 * shifted back to item time and handed to the lines. A group travels as the whole list plus the
 * range [first, end), which is indexed without a check, so it must lie inside the list and, for
 * clip_of, hold at least one line. segments_field and distribute_words must work from the same
 * clip start, or words land on the wrong lines.
 */
#include "prosody/analysis.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"

namespace vellumora::prosody {
namespace {

bool is_space(char c) { return is_ascii_space(c); }

}  // namespace

std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (is_space(c)) {
            // White space only sets the flag; the blank is written once another character follows,
            // so trailing space disappears, and leading space is dropped because out is still
            // empty. "  a  b " becomes "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> group_items(
    const std::vector<AnalysisItem>& items) {
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    std::size_t first = 0;
    for (std::size_t k = 1; k < items.size(); ++k) {
        // The first test looks at neighbours, the second at the whole group from its first line;
        // both are strict, so a gap of exactly 30 s does not split. Lines at 0-4, 5-9 and 45-50 s
        // give {0, 2} and {2, 3}, since 45 - 9 = 36.
        if (items[k].start - items[k - 1].end > 30.0 ||
            items[k].end - items[first].start > 1500.0) {
            groups.emplace_back(first, k);
            first = k;
        }
    }
    // The loop emits a group only when the next one starts, so the last is closed here; an empty
    // list yields no group.
    if (!items.empty()) groups.emplace_back(first, items.size());
    return groups;
}

ClipSpan clip_of(const std::vector<AnalysisItem>& items, std::size_t first, std::size_t end,
                 double duration) {
    const double start = std::max(items[first].start - 0.2, 0.0);
    const double stop = std::min(items[end - 1].end + 0.2, duration);
    // A group from 0.1 to 5.0 s in a 60 s item gives start 0 and length 5.2; the floor keeps the
    // length positive when the duration cuts stop short.
    return {start, std::max(stop - start, 0.1)};
}

std::string segments_field(const std::vector<AnalysisItem>& items, std::size_t first,
                           std::size_t end, const ClipSpan& clip) {
    OrderedJson out = OrderedJson::array();
    for (std::size_t i = first; i < end; ++i) {
        OrderedJson s = OrderedJson::object();
        // With a clip starting at 11.8 s, a line at 12.0-14.5 s is sent as about 0.2-2.7.
        s["start"] = std::max(items[i].start - clip.start, 0.0);
        s["end"] = std::min(items[i].end - clip.start, clip.length);
        s["text"] = items[i].text;
        out.push_back(std::move(s));
    }
    return dump_compact(out).value_or("[]");
}

std::size_t submitted_words(const std::vector<AnalysisItem>& items, std::size_t first,
                            std::size_t end) {
    std::size_t n = 0;
    for (std::size_t i = first; i < end; ++i) {
        // Reset for each line, so the last word of one text and the first of the next count as
        // two.
        bool in_word = false;
        for (char c : items[i].text) {
            if (is_space(c)) {
                in_word = false;
            } else if (!in_word) {
                in_word = true;
                ++n;
            }
        }
    }
    return n;
}

std::size_t returned_words(const AnalysisResult& result) {
    std::size_t n = 0;
    for (const auto& s : result.segments) n += s.words.size();
    return n;
}

std::optional<std::string> word_prosody_json(const PWord& word) {
    // One of the two is enough to keep the record, the other then being written as null; syllables
    // alone are not.
    if (word.visual.is_null() && word.prosody.is_null()) return std::nullopt;
    Json j = Json::object();
    j["visual"] = word.visual;
    j["prosody"] = word.prosody;
    j["syllables"] = word.syllables;
    j["stress_match"] = word.stress_match;
    // A failed dump yields the text "null", which is still a value, unlike the nullopt above.
    return dump_compact(j).value_or("null");
}

std::string norm_bounds_json(const Normalization& n) {
    Json j = Json::object();
    // The reply's font_size range is kept as the energy bounds and its color range as the pitch
    // bounds.
    j["energy_p_low"] = n.font_size.p_low;
    j["energy_p_high"] = n.font_size.p_high;
    j["pitch_p_low"] = n.color.p_low;
    j["pitch_p_high"] = n.color.p_high;
    return dump_compact(j).value_or("{}");
}

std::vector<std::vector<subtitles::WordInput>> distribute_words(
    const AnalysisResult& result, const std::vector<AnalysisItem>& items, std::size_t first,
    std::size_t end, double clip_start) {
    std::vector<std::vector<subtitles::WordInput>> out(end - first);
    for (const auto& segment : result.segments) {
        for (const auto& w : segment.words) {
            // Without both times there is no midpoint, so the word is left out.
            if (!w.start || !w.end) continue;
            subtitles::WordInput row;
            row.text = w.text;
            // The shift must come before the midpoint test, because the lines are in item time.
            // With clip_start 11.8, a word at 0.4-0.8 becomes 12.2-12.6, and its midpoint 12.4
            // falls in a line at 12.0-14.5.
            row.start = *w.start + clip_start;
            row.end = *w.end + clip_start;
            row.confidence = static_cast<float>(w.align_score.value_or(0.0));
            row.prosody_json = word_prosody_json(w);
            const double mid = (row.start + row.end) / 2.0;
            for (std::size_t i = first; i < end; ++i) {
                if (items[i].start <= mid && mid <= items[i].end) {
                    // The row is moved from, so the loop must end here; this also keeps a word off
                    // a second, overlapping line.
                    out[i - first].push_back(std::move(row));
                    break;
                }
            }
        }
    }
    for (auto& words : out) {
        // Stable, so words with equal starts keep the order of the reply.
        std::stable_sort(words.begin(), words.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
    }
    return out;
}

Result<AnalysisResult> analysis_request(const speech::CloudJobClient& client,
                                        const speech::Form& form) {
    auto encoded = speech::encode_form(form);
    HttpRequest req;
    req.method = "POST";
    req.url = fmt::format("{}/v1/analyses", client.base);
    req.headers.push_back(bearer_header(client.token));
    req.headers.push_back("Content-Type: " + encoded.content_type);
    req.body = std::move(encoded.body);
    req.timeouts.connect = kAnalysisConnectTimeout;
    req.timeouts.total = kAnalysisTotalTimeout;
    req.max_body_bytes = kMaxAnalysisReply;
    req.over_limit = OverLimit::Truncate;
    auto reply = http_send(req);
    if (!reply) {
        std::string why = reply.error().text();
        // Removes the request URL from the error text. After an erase the rest moves left, so the
        // search resumes at the same place; it ends because the URL is never empty.
        for (auto at = why.find(req.url); at != std::string::npos; at = why.find(req.url, at)) {
            why.erase(at, req.url.size());
        }
        return fail(fmt::format("prosody request: {}", trim_ascii(why)));
    }
    // Tested first, so a cut body is neither parsed nor quoted in an error.
    if (reply->truncated) return fail("prosody request: reply too large");
    if (!reply->success()) {
        // An unreadable body counts as empty, so the status is still reported.
        const std::string body = reply_text(*reply).value_or("");
        const auto status = fmt::format("{} {}", reply->status, status_reason(reply->status));
        logging::diag(fmt::format("[prosody] {}: {}", status,
                                  speech::job_error_log_excerpt(body, client.token)));
        return fail(
            fmt::format("prosody API {}: {}", status, speech::truncate_job_error_body(body)));
    }
    // Tested after the status, so a refused request is reported by its status even if its body is
    // damaged too.
    if (reply->body_error) return fail(fmt::format("prosody parse: {}", *reply->body_error));
    auto text = reply_text(*reply);
    if (!text) return fail("prosody parse: the reply could not be read");
    auto parsed = parse_prosody_analysis(*text);
    if (!parsed) return fail(fmt::format("prosody parse: {}", parsed.error().text()));
    return parsed;
}

}  // namespace vellumora::prosody
