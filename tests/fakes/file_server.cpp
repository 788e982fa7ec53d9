/*
 * Turns a ServedFile into a GET route whose handler works out each reply from the request's Range
 * header and the scripted faults, choosing between a whole body and a chunked one.
 */
#include "fakes/file_server.hpp"

#include <fmt/format.h>

namespace vellumora::testing {
namespace {

// Reads only the start: "bytes=100-199" yields 100 and the end is ignored.
std::optional<std::size_t> requested_start(const std::string& range) {
    if (!range.starts_with("bytes=")) return std::nullopt;
    const auto dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    return std::stoull(range.substr(6, dash - 6));
}

}  // namespace

void FakeFileServer::serve(const std::string& path, ServedFile file) {
    http.on("GET", path, [file](const RecordedRequest& req) {
        if (file.status != 200) {
            return Reply{.status = file.status, .body = "missing", .content_type = "text/plain"};
        }
        Reply r{.status = 200, .content_type = "application/octet-stream"};
        std::size_t start = 0;
        const auto asked = requested_start(req.header("range"));
        if (asked && file.honour_range) {
            start = file.range_start.value_or(*asked);
            r.status = 206;
            r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", start,
                                                                file.bytes.size() - 1,
                                                                file.bytes.size()));
        }
        // substr throws when start is past the end, so that case gets an empty body instead.
        std::string body = start < file.bytes.size() ? file.bytes.substr(start) : std::string();
        const bool cut = file.cut_after.has_value();
        if (cut) body.resize(std::min(body.size(), *file.cut_after));
        // A cut reply goes out in chunks too, since FakeHttpServer applies cut only to chunked
        // replies.
        if (!file.no_length && !cut && file.chunk_delay.count() == 0) {
            r.body = std::move(body);
            return r;
        }
        for (std::size_t at = 0; at < body.size(); at += file.chunk_bytes) {
            r.chunks.push_back(body.substr(at, file.chunk_bytes));
        }
        // FakeHttpServer takes an empty chunk list to mean a plain body, so an empty file or a
        // cut_after of 0 still needs one chunk here.
        if (r.chunks.empty()) r.chunks.push_back("");
        r.chunk_delay = file.chunk_delay;
        r.cut = cut;
        return r;
    });
}

}  // namespace vellumora::testing
