/*
 * Runs ffmpeg over one input, collects its standard error and picks the loudness figure out of
 * that text. The parser and the tail cutter work on plain strings; measure_loudness gives both the
 * same report, converted to valid UTF-8 first, since the tail ends up in an error message.
 */
#include "media/loudness.hpp"

#include <charconv>

#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"

namespace vellumora::media {
namespace {

std::optional<double> read_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    // from_chars takes a minus but no leading plus, hence the strip above, and the end check
    // refuses a number with anything after it.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> parse_lufs(std::string_view report) {
    while (!report.empty()) {
        const auto nl = report.find('\n');
        std::string_view line = report.substr(0, nl);
        report = nl == std::string_view::npos ? std::string_view() : report.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string trimmed = trim_unicode(line);
        std::string_view t = trimmed;
        if (!t.starts_with("I:")) continue;
        const std::string after = trim_unicode(t.substr(2));
        std::string_view a = after;
        if (!a.ends_with("LUFS")) continue;
        const std::string number = trim_unicode(a.substr(0, a.size() - 4));
        if (auto v = read_number(number)) return v;
    }
    return std::nullopt;
}

std::string text_tail(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // Skips continuation bytes (10xxxxxx), so the tail may be shorter than the limit: "éa" is 3
    // bytes, and a limit of 2 lands on the second byte of "é" and gives "a".
    std::size_t at = text.size() - max_bytes;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return std::string(text.substr(at));
}

Result<double> measure_loudness(const std::string& ffmpeg, const std::string& input,
                                FfmpegProcesses& children) {
    auto slot =
        start_tracked(&children, ffmpeg,
                      {"-i", file_arg(input), "-af", "ebur128=framelog=verbose", "-f", "null", "-"},
                      SpawnOptions{StreamMode::Null, StreamMode::Pipe});
    if (!slot) return fail("ffmpeg failed to start: " + slot.error().text());
    std::string err;
    {
        // Read to the end before waiting: with nobody emptying the pipe, ffmpeg would block once
        // it was full and the wait would not return.
        UniqueFd stream = take_output(**slot, 2);
        err = read_fd_all(stream.get());
    }
    auto status = finish_tracked(**slot);
    if (!status) return fail("ffmpeg wait failed: " + status.error().text());
    if (!*status) return fail("ffmpeg child handle already consumed");
    children.drop_empty();
    const std::string report = to_valid_utf8(err);
    if (auto lufs = parse_lufs(report)) return *lufs;
    return fail("Could not parse LUFS from ffmpeg output.\nstderr tail: " + text_tail(report, 400));
}

}  // namespace vellumora::media
