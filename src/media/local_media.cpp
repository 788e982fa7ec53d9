/*
 * Turns one request for a local file into an answer that describes its body, which a separate
 * reader fetches later. The request path is cut, decoded and made canonical, and that canonical
 * path is what gets checked against the permitted places, measured and put in the answer. The
 * range decision then picks the status and headers. The size is the one at the time of the
 * request, so the reader fails if the file has become too short since.
 */
#include "media/local_media.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "media/videos.hpp"

namespace vellumora::media {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// One or more ASCII digits that fit in 64 bits.
std::optional<std::uint64_t> read_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic wraps silently. With n =
        // 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and passes,
        // while a 6 lowers the limit to 1844674407370955160 and is refused.
        if (n > (kNoEnd - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Must run before percent decoding: an encoded "%3F" in a file name is still three ordinary
// characters here and survives, while a bare "?" ends the path.
std::string_view without_query(std::string_view path) {
    auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

MediaAnswer refusal(int status, std::string text) {
    MediaAnswer a;
    a.status = status;
    a.text = std::move(text);
    return a;
}

struct TypeEntry {
    std::string_view ext;
    std::string_view type;
};
constexpr TypeEntry kTypes[] = {
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mkv", "video/x-matroska"},
    {"mka", "video/x-matroska"},
    {"webm", "video/webm"},
    {"avi", "video/x-msvideo"},
    {"divx", "video/x-msvideo"},
    {"mov", "video/quicktime"},
    {"wmv", "video/x-ms-wmv"},
    {"asf", "video/x-ms-wmv"},
    {"flv", "video/x-flv"},
    {"ts", "video/mp2t"},
    {"mts", "video/mp2t"},
    {"m2ts", "video/mp2t"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"vob", "video/mpeg"},
    {"ogv", "video/ogg"},
    {"3gp", "video/3gpp"},
    {"3g2", "video/3gpp2"},
    {"rmvb", "application/vnd.rn-realmedia-vbr"},
    {"mp3", "audio/mpeg"},
    {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/mp4"},
    {"wav", "audio/wav"},
    {"aiff", "audio/wav"},
    {"wma", "audio/x-ms-wma"},
    {"ape", "audio/x-ape"},
    {"wv", "audio/x-wavpack"},
    {"ac3", "audio/ac3"},
    {"dts", "audio/vnd.dts"},
};

}  // namespace

std::optional<std::string_view> MediaAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (ascii_iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::optional<std::string> percent_decode_path(std::string_view path) {
    // Drops a single slash, since the absolute path carries its own, possibly encoded: "/%2Fhome"
    // and "//home" both give "/home".
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        const int hi = hex_digit_value(path[i + 1]);
        const int lo = hex_digit_value(path[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the decoded bytes, as escapes can produce any byte: a "%00" would otherwise cut
    // the path short at system calls, which take NUL-terminated strings.
    if (out.empty() || out.find('\0') != std::string::npos || !is_valid_utf8(out))
        return std::nullopt;
    return out;
}

// Walks both paths in step by component, so /a/rec does not contain /a/recordings/x.wav though it
// is a prefix of its text. The file must be canonical already, or a ".." or symbolic link in it
// would make the comparison meaningless.
bool path_within_roots(const std::filesystem::path& canonical,
                       const std::vector<std::filesystem::path>& roots) {
    for (const auto& root : roots) {
        std::error_code ec;
        const auto base = std::filesystem::canonical(root, ec);
        if (ec) continue;
        auto p = canonical.begin();
        bool inside = true;
        for (auto r = base.begin(); r != base.end(); ++r, ++p) {
            // A trailing separator of the root is an empty last component.
            if (r->empty() && std::next(r) == base.end()) break;
            if (p == canonical.end() || *p != *r) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

std::string_view media_content_type(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (ext.starts_with('.')) ext.erase(0, 1);
    for (auto& c : ext) c = ascii_lower(c);
    if (!ext.empty() && is_valid_utf8(ext)) {
        for (const auto& t : kTypes)
            if (t.ext == ext) return t.type;
    }
    return "application/octet-stream";
}

RangeDecision decide_range(std::optional<std::string_view> header, std::uint64_t size) {
    const RangeDecision whole{RangeKind::Whole, 0, size};
    const RangeDecision unsatisfiable{RangeKind::Unsatisfiable, 0, 0};
    if (!header) return whole;
    const std::string_view value = trim_blanks(*header);
    const auto eq = value.find('=');
    if (eq == std::string_view::npos || !ascii_iequals(value.substr(0, eq), "bytes")) return whole;
    const std::string_view set = trim_blanks(value.substr(eq + 1));
    // Several ranges would need a multipart answer; ignoring the header is the plain choice.
    if (set.find(',') != std::string_view::npos) return whole;
    const auto dash = set.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view first = set.substr(0, dash);
    const std::string_view last = set.substr(dash + 1);

    // Suffix form, the last bytes of the file: for a size of 1000, "-300" gives start 700 and
    // length 300, and "-5000" starts at 0 and covers all 1000.
    if (first.empty()) {
        const auto suffix = read_decimal(last);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        const std::uint64_t start = *suffix >= size ? 0 : size - *suffix;
        return {RangeKind::Partial, start, size - start};
    }
    const auto start = read_decimal(first);
    if (!start) return whole;
    std::uint64_t end = kNoEnd;
    if (!last.empty()) {
        const auto e = read_decimal(last);
        if (!e || *e < *start) return whole;
        end = *e;
    }
    // Malformed values were dismissed above as Whole. This test also rules out a size of 0, for
    // which size - 1 below would wrap.
    if (*start >= size) return unsatisfiable;
    // Ends are inclusive, hence the + 1 in the length: with a size of 1000, "900-2000" is cut to
    // 999 and gives 100 bytes from 900.
    if (end > size - 1) end = size - 1;
    return {RangeKind::Partial, *start, end - *start + 1};
}

namespace {

// A take of the pronunciation recorder: a WAV file in the program's own recordings folder.
bool is_recorded_take(const std::filesystem::path& canonical) {
    if (!ascii_iequals(canonical.extension().string(), ".wav")) return false;
    const auto data = app_data_dir();
    // An empty data folder is refused here, since "recordings" would then be a relative path
    // resolved against the working directory.
    return !data.empty() && path_within_roots(canonical, {data / "recordings"});
}

}  // namespace

MediaAnswer serve_local_media(const MediaRequest& request, const db::DbPool& pool) {
    const auto decoded = percent_decode_path(without_query(request.path));
    if (!decoded) return refusal(404, "Not Found");
    std::error_code ec;
    // Resolves symbolic links and "..", so the checks below judge the file that the path really
    // leads to. It also fails for a path that does not exist, before any lookup.
    const auto canonical = std::filesystem::canonical(*decoded, ec);
    if (ec) return refusal(404, "Not Found");
    // One match is enough. These tests come before the type and size checks, so an existing path
    // outside the permitted places gets 403 whether it is a file or a folder.
    if (!is_library_path(pool, canonical) && !is_recorded_take(canonical) &&
        !is_sentence_clip_path(pool, canonical)) {
        return refusal(403, "Forbidden");
    }
    const auto status = std::filesystem::status(canonical, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return refusal(404, "Not Found");
    const auto file_size = std::filesystem::file_size(canonical, ec);
    if (ec) return refusal(404, "Not Found");
    const auto size = static_cast<std::uint64_t>(file_size);

    const RangeDecision range = decide_range(request.range, size);
    MediaAnswer a;
    if (range.kind == RangeKind::Unsatisfiable) {
        a.status = 416;
        a.text = "Range Not Satisfiable";
        a.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
        return a;
    }
    a.status = range.kind == RangeKind::Partial ? 206 : 200;
    a.file = canonical;
    a.offset = range.start;
    a.length = range.length;
    a.headers = {{"Content-Type", std::string(media_content_type(canonical))},
                 {"Accept-Ranges", "bytes"},
                 {"Content-Length", std::to_string(range.length)}};
    if (a.status == 206) {
        // The last byte is inclusive. A Partial range has at least one byte, so the subtraction
        // cannot wrap: start 900 and length 100 of 1000 give "bytes 900-999/1000".
        a.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                                    std::to_string(range.start + range.length - 1) +
                                                    "/" + std::to_string(size));
    }
    return a;
}

Result<RangeReader> RangeReader::open(const std::filesystem::path& file, std::uint64_t offset,
                                      std::uint64_t length) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("Failed to open file");
    return RangeReader(fd, offset, length);
}

// Takes over the descriptor and leaves -1 behind, so that just one destructor closes it. With left
// at 0, a read of the emptied reader returns 0 without touching a file.
RangeReader::RangeReader(RangeReader&& other) noexcept
    : fd(std::exchange(other.fd, -1)), position(other.position), left(other.left) {
    other.left = 0;
}

RangeReader& RangeReader::operator=(RangeReader&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        position = other.position;
        left = std::exchange(other.left, 0);
    }
    return *this;
}

RangeReader::~RangeReader() {
    if (fd >= 0) ::close(fd);
}

Result<std::size_t> RangeReader::read(char* buffer, std::size_t max) {
    std::size_t want = max;
    if (want > left) want = static_cast<std::size_t>(left);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buffer + got, want - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means the end of the file; as the range promised more, that is an error
        // and not a short count. On failure position and left keep their values, since they move
        // only after the loop.
        if (n <= 0) return fail("Failed to read file");
        got += static_cast<std::size_t>(n);
    }
    position += got;
    left -= got;
    return got;
}

}  // namespace vellumora::media
