/*
 * Gives a card's accent its audio and its IPA text. upload_card_audio and record_card_audio check
 * their input and then share import_card_audio, which converts to WAV in a private folder, stores
 * the result, points the card at it and only then releases the old file. Each function that takes
 * the pool checks the accent before doing anything else. IPA text is cleaned and measured first,
 * and written only if it passes.
 */
#include "vocabulary/card_audio.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/private_folder.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "media/ffmpeg.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_updates.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// Reads errno, so it must run right after the failing call, before another call can overwrite it.
std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

Result<void> write_new_file(const fs::path& path, std::string_view bytes) {
    // O_EXCL makes an existing name an error instead of overwriting it, and mode 0600 limits the
    // file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so each round continues from done; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is taken before close, which may change errno.
            const std::string why = errno_text();
            ::close(fd);
            return fail(why);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) return fail(errno_text());
    return {};
}

Result<std::string> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno_text());
    // The parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(errno_text());
    return bytes;
}

bool blank(std::string_view s) { return trim_unicode(s).empty(); }

}  // namespace

// Filtering the id keeps path separators and dots out of the name: "../a b" becomes "ab". accent
// and ext go in as given, so callers pass checked values. For id "c1", accent "us", ext "wav", a
// clock at 255 ns and a first call, the name is card_audio_c1_us_00000000000000ff0000.wav. The
// counter separates names made by one thread in the same nanosecond.
std::string card_audio_temp_name(std::string_view card_id, std::string_view accent,
                                 std::string_view ext) {
    thread_local std::uint32_t counter = 0;
    std::string id;
    for (char c : card_id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            id += c;
        }
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count(), 0);
    return fmt::format("card_audio_{}_{}_{:016x}{:04x}.{}", id, accent,
                       static_cast<std::uint64_t>(ns), counter++, ext);
}

Result<Recording> decode_recording(std::string_view data_base64, std::string_view ext) {
    std::string_view e = ext;
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    const std::string lowered = to_lower_unicode(e);
    if (lowered != "webm" && lowered != "mp4") {
        return fail(fmt::format("unsupported recording type: {}", ext));
    }
    std::string_view data = data_base64;
    // "data:audio/webm;base64,AAAA" leaves "AAAA". Base64 has no comma, so bare data passes uncut.
    if (const auto comma = data.find(','); comma != std::string_view::npos) {
        data.remove_prefix(comma + 1);
    }
    const std::string trimmed = trim_unicode(data);
    auto bytes = base64_decode(trimmed);
    if (!bytes) {
        return fail("could not decode the recording: the text is not canonical standard base64");
    }
    if (bytes->empty()) return fail("the recording is empty");
    // The limit applies to the decoded bytes, not to the longer Base64 text; exactly 10,485,760
    // bytes are accepted.
    if (bytes->size() > kMaxCardAudioBytes) {
        return fail(fmt::format("recording is {} MB; the limit is {} MB", bytes->size() / kMebibyte,
                                kMaxCardAudioBytes / kMebibyte));
    }
    return Recording{std::move(*bytes), lowered};
}

Result<void> import_card_audio(const db::DbPool& pool, std::string_view card_id,
                               std::string_view accent, const fs::path& source,
                               const BlockingRunner& run) {
    TRY(parse_accent(accent));
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found — cannot convert the audio");
    const auto temp = TRY(PrivateFolder::create("card-audio"));
    const fs::path output = temp.path() / card_audio_temp_name(card_id, accent, "wav");
    Result<void> converted;
    // Two failures are kept apart: ran tells whether the work could be run, converted what ffmpeg
    // reported. The lambda writes to locals by reference, so run must not return while the work is
    // still going.
    if (auto ran = run([&] { converted = media::ffmpeg_to_wav_24k(*ffmpeg, source, output); });
        !ran) {
        return fail("Conversion thread: " + ran.error().text());
    }
    TRY(converted);
    const std::string wav = TRY(read_file_bytes(output));
    const std::string name = TRY(store_card_wav(wav));
    // The old name must be read before the update replaces it, and its file released only after
    // the update succeeded; otherwise a failed update could leave the card pointing at a released
    // file.
    auto previous = get_card_accent_audio(pool, card_id, accent);
    TRY(set_card_accent_audio(pool, card_id, accent, name));
    if (previous) release_card_media_file(pool, *previous);
    return {};
}

Result<void> upload_card_audio(const db::DbPool& pool, std::string_view card_id,
                               std::string_view accent, const fs::path& source,
                               const BlockingRunner& run) {
    TRY(parse_accent(accent));
    const auto ext = lower_extension(source);
    if (!ext || (*ext != "wav" && *ext != "mp3" && *ext != "m4a" && *ext != "ogg")) {
        return fail("unsupported audio type; allowed: wav, mp3, m4a, ogg");
    }
    std::error_code ec;
    // The size is checked here, before import, so an oversized file never reaches ffmpeg.
    const auto size = fs::file_size(source, ec);
    if (ec) return fail(ec.message());
    if (size > kMaxCardAudioBytes) {
        return fail(fmt::format("audio is {} MB; the limit is {} MB", size / kMebibyte,
                                kMaxCardAudioBytes / kMebibyte));
    }
    return import_card_audio(pool, card_id, accent, source, run);
}

Result<void> record_card_audio(const db::DbPool& pool, std::string_view data_base64,
                               std::string_view ext, std::string_view card_id,
                               std::string_view accent, const BlockingRunner& run) {
    TRY(parse_accent(accent));
    const auto recording = TRY(decode_recording(data_base64, ext));
    // This folder holds the input and must outlive the import below, which creates a second folder
    // for its output.
    const auto temp = TRY(PrivateFolder::create("card-audio"));
    const fs::path input = temp.path() / card_audio_temp_name(card_id, accent, recording.ext);
    TRY(write_new_file(input, recording.bytes));
    return import_card_audio(pool, card_id, accent, input, run);
}

Result<void> clear_card_audio(const db::DbPool& pool, std::string_view card_id,
                              std::string_view accent) {
    TRY(parse_accent(accent));
    auto previous = get_card_accent_audio(pool, card_id, accent);
    // The card stops naming the file before it is released, in the same order as in
    // import_card_audio.
    TRY(set_card_accent_audio(pool, card_id, accent, std::nullopt));
    if (previous) release_card_media_file(pool, *previous);
    return {};
}

// " /[hə  ləʊ]/ " is trimmed, loses its outer delimiters and ends as "hə ləʊ"; a slash in the
// middle stays. Delimiters are single ASCII bytes, so removing them cannot split a UTF-8
// character.
std::string clean_ipa_text(std::string_view text) {
    std::string t = trim_unicode(text);
    std::string_view v(t);
    auto delimiter = [](char c) { return c == '/' || c == '[' || c == ']'; };
    while (!v.empty() && delimiter(v.front())) v.remove_prefix(1);
    while (!v.empty() && delimiter(v.back())) v.remove_suffix(1);
    std::string out;
    std::string piece;
    for (const auto& c : decode_utf8(v)) {
        if (is_unicode_space(c.cp)) {
            // A space is added only between two non-empty pieces, so runs collapse and spaces left
            // just inside the delimiters vanish.
            if (!piece.empty()) {
                if (!out.empty()) out += ' ';
                out += piece;
                piece.clear();
            }
            continue;
        }
        piece.append(v.substr(c.offset, c.length));
    }
    if (!piece.empty()) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::expected<std::string, IpaProblem> normalize_ipa_checked(std::string_view text) {
    std::string cleaned = clean_ipa_text(text);
    if (cleaned.empty()) return std::unexpected(IpaProblem::Empty);
    // Counts code points, not bytes: "ə" takes two bytes but counts once, while a combining mark
    // counts separately. 40 pass, 41 do not.
    if (count_code_points(cleaned) > kMaxIpaChars) return std::unexpected(IpaProblem::TooLong);
    return cleaned;
}

std::optional<std::string> normalize_ipa(std::string_view text) {
    auto r = normalize_ipa_checked(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

Result<void> set_card_ipa_checked(const db::DbPool& pool, std::string_view card_id,
                                  std::string_view accent, const std::optional<std::string>& ipa) {
    TRY(parse_accent(accent));
    std::optional<std::string> value;
    // Blank and "//" differ: "  " leaves value empty and clears the transcription, whereas "//" is
    // not blank, cleans to nothing and is refused, leaving the stored text untouched.
    if (ipa && !blank(*ipa)) {
        auto normalized = normalize_ipa_checked(*ipa);
        if (!normalized) {
            if (normalized.error() == IpaProblem::Empty) return fail("empty transcription");
            return fail(fmt::format("transcription is too long (max {} characters)", kMaxIpaChars));
        }
        value = std::move(*normalized);
    }
    return set_card_ipa(pool, card_id, accent, value);
}

}  // namespace vellumora::vocabulary
