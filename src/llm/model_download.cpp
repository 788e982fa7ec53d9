/*
 * Downloads model files over HTTP into a ".part" file beside the target, resumes from what an
 * earlier try left there, checks the result and renames it into place. download_model finds the
 * catalogue entry, registers its id and fetches the entry's files one after another; the abort
 * signal kept under that id is how another thread stops them. Registration keeps a model from
 * being downloaded twice through one state, and a file lock does the same between processes. A
 * file that already has its final name counts as finished, so an interrupted entry goes on with
 * what it lacks.
 */
#include "llm/model_download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// The whole text must be a number that fits: "500" gives 500, while "", "500 ", "-5" and a value
// above 64 bits give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The first byte of a "bytes START-END/TOTAL" range.
std::optional<std::uint64_t> range_start(const std::optional<std::string>& content_range) {
    if (!content_range) return std::nullopt;
    std::string_view v = *content_range;
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    return parse_u64(v.substr(0, v.find('-')));
}

// VELLUMORA_CATALOGUE_MEGABYTE, read once, lets a run against a stand-in hub of small files
// (the end-to-end tests) say what a catalogue megabyte counts for; 1 MiB otherwise.
std::atomic<std::uint64_t>& catalogue_megabyte() {
    static std::atomic<std::uint64_t> bytes{[] {
        const char* v = std::getenv("VELLUMORA_CATALOGUE_MEGABYTE");
        if (v == nullptr || *v == '\0') return std::uint64_t{1048576};
        return parse_u64(v).value_or(1048576);
    }()};
    return bytes;
}

Result<void> make_parents(const fs::path& dest) {
    if (!dest.has_parent_path()) return {};
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
    return {};
}

// One GET of the file into `part` from `existing` on.
struct Fetch {
    std::optional<std::string> error;  // the command's error text
    bool restart = false;  // the server answered a range that does not fit: retry from 0
    bool discard = false;  // what was written cannot be the file: empty the ".part"
};

// The ".part" file opened and locked for one download, so that two processes never write it at
// once (the second would rename a file the first had already renamed, or write into the
// finished model). The lock lives as long as the descriptor.
struct LockedPart {
    UniqueFd fd;
    bool busy = false;  // another download holds it
    std::optional<std::string> error;
};

LockedPart lock_part(const fs::path& part) {
    LockedPart out;
    // The file may be renamed to its final name between opening and locking it: then the
    // lock is on the finished file, and the path is opened again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_TRUNC must stay out of these flags: the file may hold bytes to resume from, and at
        // this point another download may still be writing it.
        UniqueFd fd(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!fd) {
            out.error = errno_text(errno);
            return out;
        }
        // LOCK_NB answers at once instead of waiting for the other download to end. A flock lock
        // belongs to the open file, so a second open within this same process is refused as well.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                out.busy = true;
            } else {
                out.error = errno_text(errno);
            }
            return out;
        }
        struct stat held {};
        struct stat named {};
        // Same device and inode mean that the path still names the file that was locked. Otherwise
        // the descriptor closes at the end of this pass, which frees the lock, and the next pass
        // opens the path afresh.
        if (::fstat(fd.get(), &held) == 0 && ::stat(part.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            out.fd = std::move(fd);
            return out;
        }
    }
    out.busy = true;
    return out;
}

// Empties the ".part" file in place: removing it would let another download lock a new one.
bool truncate_part(int fd) { return ::ftruncate(fd, 0) == 0; }

// Runs one request and sorts out how it ended. on_headers settles where in the file the body goes,
// or refuses it; on_body writes it; both leave their reasons in locals that are read once
// http_send returns. The result is a success when neither error nor restart is set. The caller
// must hold the lock on part_fd.
Fetch fetch_into(const std::string& url, const fs::path& dest, int part_fd, std::uint64_t existing,
                 const AbortSignal& cancel, const DownloadProgress& progress,
                 const SizeBounds& bounds) {
    Fetch out;
    HttpRequest req;
    req.url = url;
    req.timeouts.total = std::chrono::milliseconds(0);
    req.timeouts.idle = kNoDataLimit;
    req.abort = [&] { return cancel.raised(); };
    if (existing > 0) req.headers.push_back(fmt::format("Range: bytes={}-", existing));

    // offset is where the body starts in the file, and drops to 0 if the server sends everything
    // again. done and expected count from the start of the file, so progress after a resume does
    // not begin at zero.
    std::uint64_t offset = existing;
    std::uint64_t done = 0;
    std::uint64_t expected = 0;
    const int fd = part_fd;
    std::optional<std::string> write_error;
    bool cancelled = false;
    req.on_headers = [&](int status, const std::vector<std::pair<std::string, std::string>>& headers) {
        auto find = [&](std::string_view name) -> std::optional<std::string> {
            for (const auto& [n, v] : headers) {
                if (n == name) return v;
            }
            return std::nullopt;
        };
        // An answer other than 206 does not continue the saved bytes, so they go and writing
        // starts at 0. That holds for error statuses too: after a 416 the next try asks for the
        // whole file.
        if (offset > 0 && status != 206) {
            if (!truncate_part(fd)) {
                out.error = errno_text(errno);
                return false;
            }
            offset = 0;
        } else if (offset > 0 && range_start(find("content-range")) != offset) {
            // A 206 that starts elsewhere, or does not say where, would put bytes in the wrong
            // place. None of its body has been written yet; the caller empties the file and asks
            // again.
            out.restart = true;
            return false;
        }
        if (status < 200 || status > 299) return true;  // the body goes into the error text
        if (is_web_page_type(find("content-type").value_or(""))) {
            out.error = std::string(kWebPageBody);
            out.discard = true;
            return false;
        }
        // A missing or unreadable length counts as 0. With 500 bytes saved and a length of 1500,
        // expected becomes 2000; without a length it stays 500, and the upper limit is then
        // enforced by on_body.
        const std::uint64_t remaining =
            parse_u64(find("content-length").value_or("0")).value_or(0);
        expected = offset + remaining;
        done = offset;
        if (bounds.at_most > 0 && expected > bounds.at_most) {
            out.error = too_large_text(bounds.at_most);
            out.discard = true;
            return false;
        }
        if (dest.has_parent_path() && !has_free_space(dest.parent_path(), remaining)) {
            out.error = "Not enough free disk space for this download.";
            return false;
        }
        // A newly opened file is positioned at 0 and ftruncate does not move the position, so
        // without this a resumed body would overwrite the saved bytes.
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            out.error = errno_text(errno);
            return false;
        }
        return true;
    };
    req.on_body = [&](std::string_view chunk) {
        if (cancel.raised()) {
            cancelled = true;
            return false;
        }
        if (bounds.at_most > 0 && done + chunk.size() > bounds.at_most) {
            // A body without a length, or longer than it said: reading stops here.
            out.error = too_large_text(bounds.at_most);
            out.discard = true;
            return false;
        }
        // write may take fewer bytes than it is given, so the loop goes on from where it stopped;
        // an interrupted call is simply repeated.
        std::size_t written = 0;
        while (written < chunk.size()) {
            const ssize_t n = ::write(fd, chunk.data() + written, chunk.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                write_error = errno_text(errno);
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        done += chunk.size();
        progress(done, expected);
        return true;
    };

    auto reply = http_send(req);
    if (out.discard) {
        // Emptied in place under the lock, and removed by the caller as an empty ".part".
        if (!truncate_part(fd)) out.error = errno_text(errno);
        return out;
    }
    if (!reply) {
        out.error = reply.error().code() == kHttpAborted ? "cancelled"
                                                         : "Download failed: " + reply.error().text();
        return out;
    }
    // The callbacks' own reasons are read before reply->aborted, so a refused reply or a failed
    // write is reported by its own text and not as "cancelled".
    if (out.restart || out.error) return out;
    if (write_error) {
        out.error = *write_error;
        return out;
    }
    if (cancelled || reply->aborted) {
        // What was written stays in the part file, and the next download of this file resumes
        // after it. The same holds for the stream error below.
        out.error = "cancelled";
        return out;
    }
    if (!reply->success()) {
        if (existing > 0 && reply->status != 206) (void)truncate_part(fd);
        out.error = fmt::format("HTTP {} {}: {}", reply->status, status_reason(reply->status), url);
        return out;
    }
    if (reply->body_error) {
        out.error = "Stream error: " + *reply->body_error;
        return out;
    }
    return out;
}

}  // namespace

// Gives half to twice the catalogue size: 300 MB at 1 MiB each allows 157286400 to 629145600
// bytes. The lower limit is set only where one file makes up the whole entry, since one of several
// files may be far smaller. A size or unit of zero means no limits.
SizeBounds size_bounds(std::uint64_t size_mb, bool whole_entry) {
    const std::uint64_t unit = catalogue_megabyte().load();
    if (unit == 0 || size_mb == 0) return {};
    SizeBounds b;
    b.at_most = 2 * size_mb * unit;
    if (whole_entry) b.at_least = size_mb * unit / 2;
    return b;
}

void set_catalogue_megabyte(std::uint64_t bytes) { catalogue_megabyte() = bytes; }

std::string too_large_text(std::uint64_t at_most) {
    return fmt::format("Download failed: the file is larger than expected (over {} bytes)",
                       at_most);
}

std::string too_small_text(std::uint64_t got) {
    return fmt::format("Download failed: the file is smaller than expected ({} bytes)", got);
}

bool is_web_page_type(std::string_view content_type) {
    std::string_view t = content_type.substr(0, content_type.find(';'));
    t = trim_blanks(t);
    return ascii_iequals(t, "text/html") || ascii_iequals(t, "application/xhtml+xml");
}

void write_json(JsonWriter& w, const ModelDownloadProgress& p) {
    constexpr double kMiB = 1048576.0;
    std::uint32_t percent = 0;
    // The second test keeps done * 100 from overflowing. Division rounds down, so 999 of 1000
    // bytes is 99 percent, and an unknown total of 0 gives 0.
    if (p.expected > 0 && p.done <= UINT64_MAX / 100) {
        percent = static_cast<std::uint32_t>(p.done * 100 / p.expected);
    }
    w.begin_object();
    w.member("id", p.id);
    w.member("downloaded_mb", static_cast<double>(p.done) / kMiB);
    w.member("total_mb", static_cast<double>(p.expected) / kMiB);
    w.member("percent", static_cast<std::int64_t>(percent));
    w.member("stage", "downloading");
    w.end_object();
}

Result<std::shared_ptr<AbortSignal>> register_download(ModelDownloadState& state,
                                                       const std::string& id) {
    std::scoped_lock guard(state.lock);
    // Two downloads of one model would write the same ".part" file.
    if (state.downloads.contains(id)) return fail("Download already in progress: " + id);
    auto flag = std::make_shared<AbortSignal>();
    state.downloads.emplace(id, flag);
    return flag;
}

// Has to follow every successful register_download; an id left in the map would have that model
// refused from then on.
void unregister_download(ModelDownloadState& state, const std::string& id) {
    std::scoped_lock guard(state.lock);
    state.downloads.erase(id);
}

// Raises the signal and returns without waiting; the download notices it at its next check and is
// unregistered when it ends. An id that is not being downloaded is ignored.
void cancel_model_download(ModelDownloadState& state, const std::string& id) {
    std::scoped_lock guard(state.lock);
    if (auto it = state.downloads.find(id); it != state.downloads.end()) it->second->raise();
}

std::uint64_t file_size_bytes(const fs::path& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

bool has_free_space(const fs::path& folder, std::uint64_t needed) {
    struct statvfs st {};
    // If the free space cannot be learned the download goes ahead, and a full disk then shows up
    // as a write error.
    if (::statvfs(folder.c_str(), &st) != 0) return true;
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    // Leaves a twentieth to spare: 1000 bytes need 1050 free.
    return free_bytes >= needed + needed / 20;
}

Result<std::string> file_digest(const fs::path& path, DigestKind kind) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno_text(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool sha1 = kind == DigestKind::Sha1;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
        return fail(sha1 ? "SHA-1 unavailable" : "SHA-256 unavailable");
    }
    std::vector<char> block(65536);
    while (in) {
        // The last read usually comes up short and sets the fail state, yet its bytes are in the
        // block, so they must go into the digest before the loop tests the stream again.
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
    }
    if (in.bad()) return fail(errno_text(errno));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return hex(digest, len);
}

Result<std::string> file_sha256(const fs::path& path) {
    return file_digest(path, DigestKind::Sha256);
}

// On success dest is a regular file. One that is there beforehand is accepted as it stands,
// without a look at its size or digest, so a file must be removed to be fetched again.
Result<void> download_file(const std::string& url, const fs::path& dest,
                           const std::optional<ExpectedDigest>& digest, const AbortSignal& cancel,
                           const DownloadProgress& progress, const SizeBounds& bounds) {
    TRY(make_parents(dest));
    if (is_regular_file_path(dest)) return {};
    if (path_exists(dest)) return fail(path_text(dest) + " is in the way: it is not a file");
    fs::path part = dest;
    // Replaces the extension: "voice.onnx" is collected in "voice.part". The name has to stay the
    // same from run to run, or a partial download would not be found again.
    part.replace_extension("part");
    LockedPart locked = lock_part(part);
    if (locked.busy) {
        if (is_regular_file_path(dest)) return {};  // it has just been finished
        return fail("Download already in progress: " + path_text(dest.filename()));
    }
    if (locked.error) return fail(*locked.error);
    const int fd = locked.fd.get();
    // Nothing to resume from: no empty ".part" is left behind.
    const auto drop_if_empty = [&] {
        // Runs with the lock held; a download that opened this file just before its removal sees
        // in lock_part that the path no longer leads to it, and opens a new one.
        if (file_size_bytes(part) == 0) {
            std::error_code ec;
            fs::remove(part, ec);
        }
    };
    // The download that held the lock may have finished meanwhile (the ".part" opened here is
    // then a new, empty one).
    if (is_regular_file_path(dest)) {
        drop_if_empty();
        return {};
    }
    Fetch fetched = fetch_into(url, dest, fd, file_size_bytes(part), cancel, progress, bounds);
    if (fetched.restart) {
        if (!truncate_part(fd)) return fail(errno_text(errno));
        fetched = fetch_into(url, dest, fd, 0, cancel, progress, bounds);
        if (fetched.restart) fetched.error = "Download failed: the server did not send the file";
    }
    if (fetched.error) {
        drop_if_empty();
        return fail(*fetched.error);
    }
    if (digest) {
        auto got = file_digest(part, digest->kind);
        if (!got) return fail(got.error());
        if (!ascii_iequals(*got, digest->hex)) {
            // Resuming from these bytes would end in a mismatch again, so the next try has to
            // start afresh.
            std::error_code ec;
            fs::remove(part, ec);
            return fail(fmt::format("Checksum mismatch (expected {}, got {})", digest->hex, *got));
        }
    }
    // After the digest, which names a wrong body more exactly where there is one.
    if (const auto got = file_size_bytes(part); got < bounds.at_least) {
        if (!truncate_part(fd)) return fail(errno_text(errno));
        drop_if_empty();
        return fail(too_small_text(got));
    }
    std::error_code ec;
    // Both names are in one folder, so the rename is a single step: others see either no finished
    // file or a complete one.
    fs::rename(part, dest, ec);
    if (ec) return fail(ec.message());
    return {};
}

// Voice i starts at byte i * kVoiceBytes of the pack, so the bodies must come in the order of the
// names, and one wrong size would shift all that follow.
Result<std::string> assemble_voice_pack(const std::vector<std::string>& voices,
                                        std::span<const std::string_view> names) {
    std::string pack;
    pack.reserve(voices.size() * kVoiceBytes);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // A voice of another size would be silence for good: refuse it instead.
        if (voices[i].size() != kVoiceBytes) {
            return fail(fmt::format("Voice {}: expected {} bytes, got {}",
                                    i < names.size() ? names[i] : std::string_view("?"),
                                    kVoiceBytes, voices[i].size()));
        }
        pack += voices[i];
    }
    return pack;
}

Result<void> run_model_download(const ModelsFolder& folder, const ModelCatalogEntry& entry,
                                const AbortSignal& cancel, const DownloadProgress& progress) {
    const fs::path& models = folder.dir;
    switch (entry.kind) {
        case EntryKind::SingleFile:
            return download_file(hub_url(entry.source), models / entry.file_name,
                                 expected_digest(entry), cancel, progress,
                                 size_bounds(entry.size_mb, true));
        case EntryKind::WithVoicePack: {
            const std::uint64_t voice_total = entry.voices.size() * kVoiceBytes;
            TRY(download_file(
                hub_url(entry.source), models / entry.file_name, expected_digest(entry), cancel,
                [&](std::uint64_t done, std::uint64_t expected) {
                    progress(done, expected + voice_total);
                },
                size_bounds(entry.size_mb, false)));
            const std::uint64_t model_bytes = file_size_bytes(models / entry.file_name);
            const fs::path voices_file = models / entry.voices_file;
            if (is_regular_file_path(voices_file)) return {};
            std::vector<std::string> bodies;
            for (std::size_t i = 0; i < entry.voices.size(); ++i) {
                if (cancel.raised()) return fail("cancelled");
                const auto name = entry.voices[i];
                HttpRequest req;
                req.url = fmt::format("{}/{}.bin", hub_url(entry.voices_folder), name);
                req.timeouts.total = std::chrono::milliseconds(0);
                req.timeouts.idle = kNoDataLimit;
                req.abort = [&] { return cancel.raised(); };
                // A voice has one size: a longer body is cut there and refused below.
                req.max_body_bytes = kVoiceBytes + 1;
                req.over_limit = OverLimit::Truncate;
                auto reply = http_send(req);
                if (!reply) {
                    if (reply.error().code() == kHttpAborted) return fail("cancelled");
                    return fail(fmt::format("Voice {}: {}", name, reply.error().text()));
                }
                if (reply->aborted) return fail("cancelled");
                if (!reply->success()) {
                    return fail(fmt::format("Voice {}: HTTP {} {}", name, reply->status,
                                            status_reason(reply->status)));
                }
                if (reply->body_error) return fail(fmt::format("Voice {}: {}", name, *reply->body_error));
                bodies.push_back(std::move(reply->body));
                // After the second of three voices this reports the model plus 2 * kVoiceBytes,
                // out of the model plus 3 * kVoiceBytes.
                progress(model_bytes + (i + 1) * kVoiceBytes, model_bytes + voice_total);
            }
            const std::string pack = TRY(assemble_voice_pack(bodies, entry.voices));
            fs::path part = voices_file;
            part.replace_extension("part");
            {
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
                // Closing flushes the buffer, and a full disk may show up only then, so the stream
                // is tested after it and before the rename.
                out.close();
                if (!out) return fail(errno_text(errno));
            }
            std::error_code ec;
            fs::rename(part, voices_file, ec);
            if (ec) return fail(ec.message());
            return {};
        }
        case EntryKind::FileSet: {
            const fs::path folder = models / entry.subfolder;
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) return fail(fmt::format("Cannot create {}: {}", path_text(folder), ec.message()));
            std::uint64_t done = 0;
            // The catalogue's size stands for the total, since the sizes of files not yet asked
            // for are unknown; it counts 1 MiB whatever catalogue_megabyte says.
            const std::uint64_t total = static_cast<std::uint64_t>(entry.size_mb) * 1048576;
            for (const auto& f : entry.files) {
                const fs::path dest = folder / f.file_name;
                if (!is_regular_file_path(dest)) {
                    std::optional<ExpectedDigest> digest;
                    if (f.sha256) digest = ExpectedDigest{DigestKind::Sha256, *f.sha256};
                    // The set stops at the first file that fails; those finished before it keep
                    // their names and are skipped next time. A file may be up to twice the size of
                    // the whole set, and has no lower limit.
                    TRY(download_file(
                        hub_url(f.source), dest, digest, cancel,
                        [&](std::uint64_t file_done, std::uint64_t) {
                            progress(done + file_done, total);
                        },
                        size_bounds(entry.size_mb, false)));
                }
                // Counts files that were already there as well. After a first file of 100 bytes,
                // 20 bytes of the second are reported as 120.
                done += file_size_bytes(dest);
            }
            return {};
        }
    }
    return {};
}

Result<void> download_model(ModelDownloadState& state, const ModelsFolder& models,
                            const std::string& id,
                            const std::function<void(const ModelDownloadProgress&)>& emit) {
    const ModelCatalogEntry* entry = model_catalog_entry(id);
    if (entry == nullptr) return fail("Unknown model: " + id);
    const auto flag = TRY(register_download(state, id));
    // The result is kept rather than passed to TRY, because a failure must also reach
    // unregister_download below.
    auto done =
        run_model_download(models, *entry, *flag, [&](std::uint64_t d, std::uint64_t expected) {
            emit(ModelDownloadProgress{id, d, expected});
        });
    unregister_download(state, id);
    return done;
}

}  // namespace vellumora::llm
