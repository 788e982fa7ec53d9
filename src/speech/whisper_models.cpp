/*
 * Lists which speech model files are installed, picks one to use by language, records the chosen
 * one and downloads missing ones. The lookups keep no state: they probe the disk on each call, so
 * a finished download shows up at the next one. A download passes from the id registry to a
 * pending file, then through a sink whose callbacks run inside the fetch and share the caller's
 * locals, and ends in a rename onto the final name. The fetch is passed in, so the download logic
 * does not depend on the network code here.
 */
#include "speech/whisper_models.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/http_client.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/local_catalog.hpp"
#include "llm/model_download.hpp"

namespace fs = std::filesystem;

namespace vellumora::speech {
namespace {

// The sizes are shown in the setup list and also feed the size bounds of a download, so a wrong
// figure here can make a good file be refused.
constexpr WhisperCatalogRow kCatalog[] = {
    {"tiny.en", "ggml-tiny.en.bin", 75},    {"base.en", "ggml-base.en.bin", 142},
    {"base", "ggml-base.bin", 142},         {"small.en", "ggml-small.en.bin", 466},
    {"small", "ggml-small.bin", 466},       {"medium.en", "ggml-medium.en.bin", 1457},
    {"medium", "ggml-medium.bin", 1533},    {"large-v3", "ggml-large-v3.bin", 3094},
};

// Order is the ranking: the first name found in a folder wins. The turbo files are not in
// kCatalog, so download_whisper_model cannot fetch them; they are used when something else put
// them there.
constexpr std::string_view kEnglishPreference[] = {
    "ggml-large-v3-turbo-q5_0.bin", "ggml-large-v3-turbo.bin", "ggml-large-v3.bin",
    "ggml-small.en.bin",            "ggml-base.en.bin",        "ggml-tiny.en.bin",
    "ggml-medium.bin",              "ggml-small.bin",          "ggml-base.bin",
};
// Holds no ".en" name, so a language other than "en" ends in an error rather than in an
// English-only model.
constexpr std::string_view kMultilingualPreference[] = {
    "ggml-large-v3-turbo-q5_0.bin", "ggml-large-v3-turbo.bin", "ggml-large-v3.bin",
    "ggml-medium.bin",              "ggml-small.bin",          "ggml-base.bin",
};

// Progress events are spaced out: a large model arrives in hundreds of thousands of pieces.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// A model is a regular file: a folder or a device under its name is not one.
bool file_exists(const fs::path& p) {
    // The error code overload keeps a missing or unreadable path from throwing; it simply counts
    // as not there.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Exact match on the id, null when there is none. The pointer goes into the static table, so it
// stays valid for the whole run.
const WhisperCatalogRow* catalog_row(std::string_view id) {
    for (const auto& r : kCatalog) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

}  // namespace

std::span<const WhisperCatalogRow> whisper_catalog() { return kCatalog; }

void write_json(JsonWriter& w, const WhisperModelFile& f) {
    w.begin_object();
    w.member("id", f.id);
    w.member("file_name", f.file_name);
    w.member("size_mb", static_cast<std::int64_t>(f.size_mb));
    w.member("downloaded", f.downloaded);
    w.end_object();
}

void write_json(JsonWriter& w, const WhisperSetup& s) {
    w.begin_object();
    w.member("models", s.models);
    w.end_object();
}

void write_json(JsonWriter& w, const WhisperDownloadProgress& p) {
    w.begin_object();
    w.member("downloaded_mb", p.downloaded_mb);
    w.member("total_mb", p.total_mb);
    w.member("percent", static_cast<std::int64_t>(p.percent));
    w.end_object();
}

// Megabytes are units of 1048576 bytes. The percentage is cut, not rounded: 199 of 200 bytes gives
// 99, so 100 is not reported before the announced length has arrived.
WhisperDownloadProgress download_progress(std::uint64_t received, std::uint64_t expected) {
    WhisperDownloadProgress p;
    p.downloaded_mb = static_cast<double>(received) / 1048576.0;
    p.total_mb = static_cast<double>(expected) / 1048576.0;
    p.percent = expected == 0 ? 0 : received * 100 / expected;
    return p;
}

fs::path whisper_cache_models_dir() { return app_cache_dir() / "models"; }

// Yields one entry per catalogue row in table order, installed or not.
WhisperSetup check_whisper_setup(const llm::ModelsFolder& folder) {
    const fs::path& models = folder.dir;
    const fs::path cache = whisper_cache_models_dir();
    WhisperSetup setup;
    for (const auto& row : kCatalog) {
        WhisperModelFile f;
        f.id = std::string(row.id);
        f.file_name = std::string(row.file_name);
        f.size_mb = row.size_mb;
        f.downloaded = file_exists(models / row.file_name) || file_exists(cache / row.file_name);
        setup.models.push_back(std::move(f));
    }
    return setup;
}

// Looks in the general catalogue, not in kCatalog. The choice file is written last, after the
// checks have passed, so a refused id leaves the earlier choice as it was.
Result<void> set_active_whisper_model(const llm::ModelsFolder& models, const std::string& id) {
    const auto* entry = llm::model_catalog_entry(id);
    if (!entry) return fail("Unknown model: " + id);
    if (entry->engine != llm::Engine::Whisper) return fail(id + " is not a Whisper model");
    if (!file_exists(models.dir / entry->file_name)) return fail(id + " is not downloaded yet");
    if (auto r = write_file_atomically(llm::selected_whisper_path(), id, Durability::Plain); !r) {
        return fail("Save selection: " + r.error().text());
    }
    return {};
}

std::vector<std::string_view> whisper_model_preference(std::string_view language) {
    // Just the exact code "en" gets the English list; "en-US" or an empty string gets the
    // multilingual one.
    if (language == "en") return {std::begin(kEnglishPreference), std::end(kEnglishPreference)};
    return {std::begin(kMultilingualPreference), std::end(kMultilingualPreference)};
}

Result<std::string> find_whisper_model(const llm::ModelsFolder& models, std::string_view language) {
    const std::string home = home_dir();
    const fs::path folders[] = {
        models.dir,
        fs::path(home) / "whisper.cpp" / "models",
        fs::path(home) / ".cache" / "whisper",
        "/opt/homebrew/share/whisper.cpp",
    };
    const auto names = whisper_model_preference(language);
    // Folders form the outer loop, so place beats quality: ggml-base.bin in the models folder is
    // returned even when ggml-large-v3.bin lies in a later folder.
    for (const auto& folder : folders) {
        for (auto name : names) {
            const fs::path candidate = folder / name;
            if (file_exists(candidate)) return to_valid_utf8(candidate.native());
        }
    }
    if (language == "en") return fail("No Whisper model found");
    return fail(fmt::format(
        "multilingual-model-missing: no multilingual Whisper model installed (language: {})",
        language));
}

// Nothing is put between the two parts, so the base must end with a slash.
std::string whisper_model_url(std::string_view base, std::string_view file_name) {
    return fmt::format("{}whisper.cpp/resolve/main/{}", base, file_name);
}

std::expected<void, FetchError> http_fetch(const std::string& url, DownloadSink& sink) {
    std::string current = url;
    // Hop 0 is the first request and hops 1 to 5 are redirects, so at most six requests go out; a
    // redirect in the sixth reply ends the loop.
    for (int hop = 0; hop <= 5; ++hop) {
        HttpRequest req;
        req.url = current;
        req.timeouts.connect = std::chrono::seconds(10);
        req.timeouts.total = std::chrono::milliseconds(0);
        req.timeouts.idle = std::chrono::seconds(60);
        // Replies outside 200-299 are passed over, so the length and type of a redirect or error
        // page never reach the sink.
        req.on_headers = [&sink](int status, const auto& headers) {
            if (status < 200 || status > 299) return true;
            std::optional<std::uint64_t> length;
            for (const auto& [name, value] : headers) {
                if (name == "content-type" && sink.on_type) sink.on_type(value);
                if (name != "content-length") continue;
                std::uint64_t n = 0;
                const auto* end = value.data() + value.size();
                // The whole value must be a number: "1024" is taken, while "1024x" stops before
                // the end and leaves the length unknown.
                if (auto [p, ec] = std::from_chars(value.data(), end, n); ec == std::errc() && p == end) {
                    length = n;
                }
            }
            // Called even when no usable length came, with none. Unlike on_type it is not tested
            // first, so a sink must set it.
            sink.on_length(length);
            return true;
        };
        req.on_body = [&sink](std::string_view piece) { return sink.on_piece(piece); };
        auto reply = http_send(req);
        if (!reply) return std::unexpected(FetchError{FetchError::Kind::Request, reply.error().text(), 0});
        // A 3xx reply that names no target falls through to the status failure below.
        if (reply->status >= 300 && reply->status <= 399 && reply->redirect_url) {
            const std::string& next = *reply->redirect_url;
            if (!next.starts_with("https://") && !next.starts_with("http://")) break;
            current = next;
            continue;
        }
        if (!reply->success()) {
            return std::unexpected(FetchError{FetchError::Kind::Status, "", reply->status});
        }
        // When the sink itself stopped the transfer this returns success; the caller has to look
        // at its own reason for stopping.
        if (reply->body_error && !reply->stopped) {
            return std::unexpected(FetchError{FetchError::Kind::Stream, *reply->body_error, 0});
        }
        return {};
    }
    return std::unexpected(FetchError{FetchError::Kind::Request, "too many redirects", 0});
}

// Call end only after this returned true. After false the entry belongs to the other download, and
// erasing it would let a third one start.
bool WhisperDownloads::begin(const std::string& id) {
    std::scoped_lock guard(lock);
    return running.insert(id).second;
}

void WhisperDownloads::end(const std::string& id) {
    std::scoped_lock guard(lock);
    running.erase(id);
}

Result<void> download_whisper_model(
    WhisperDownloads& downloads, const llm::ModelsFolder& models, const std::string& model_id,
    std::string_view hub_base, const Fetch& fetch,
    const std::function<void(const WhisperDownloadProgress&)>& progress) {
    const auto* row = catalog_row(model_id);
    if (!row) return fail("Unknown model: " + model_id);
    const fs::path& folder = models.dir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    const fs::path target = folder / row->file_name;
    if (file_exists(target)) return {};
    // symlink_status does not follow links, so a dangling link under the target name is caught
    // here as well as a folder.
    if (fs::exists(fs::symlink_status(target, ec))) {
        return fail(to_valid_utf8(target.native()) + " is in the way: it is not a file");
    }

    // Two downloads of one model would write one file; the second waits for nothing and says so.
    if (!downloads.begin(model_id)) return fail("A download of " + model_id + " is already running");
    // Frees the id on each way out. It is declared before the pending file, so it is destroyed
    // after it: the id is released once the temporary file has been dealt with.
    struct Release {
        WhisperDownloads& d;
        const std::string& id;
        ~Release() { d.end(id); }
    } release{downloads, model_id};

    const std::string url = whisper_model_url(hub_base, row->file_name);
    auto pending = PendingFile::create(target);
    if (!pending) return std::unexpected(pending.error());
    std::ofstream out(pending->path(), std::ios::binary | std::ios::trunc);
    if (!out) return fail(std::strerror(errno));

    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    std::optional<std::string> write_error;
    // Set when the body cannot be the model: the pending file then goes with its object.
    std::optional<std::string> refused;
    // An upper bound of 0 means no limit, hence the tests for at_most > 0 below.
    const llm::SizeBounds bounds = llm::size_bounds(row->size_mb, true);
    auto last_emit = std::chrono::steady_clock::time_point{};
    std::uint64_t last_percent = 0;
    bool emitted_last = true;
    DownloadSink sink;
    sink.on_length = [&](std::optional<std::uint64_t> length) {
        // From here on 0 stands for an unknown length: the percentage stays 0 and the completeness
        // check is left out.
        expected = length.value_or(0);
        if (bounds.at_most > 0 && expected > bounds.at_most) {
            refused = llm::too_large_text(bounds.at_most);
        }
    };
    sink.on_type = [&](std::string_view type) {
        if (llm::is_web_page_type(type)) refused = std::string(llm::kWebPageBody);
    };
    sink.on_piece = [&](std::string_view piece) {
        // Counted before writing, so the piece that would pass the limit never reaches the disk.
        // This also covers a body whose length was not announced or was announced too small.
        if (!refused && bounds.at_most > 0 && received + piece.size() > bounds.at_most) {
            refused = llm::too_large_text(bounds.at_most);
        }
        // on_length and on_type cannot stop the transfer themselves; a refusal they set takes
        // effect here, at the first piece.
        if (refused) return false;
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out) {
            write_error = std::strerror(errno);
            return false;
        }
        received += piece.size();
        const auto now = std::chrono::steady_clock::now();
        const auto p = download_progress(received, expected);
        // A piece is reported when 100 ms have passed or the percentage moved. With the length
        // unknown the percentage never moves, so time alone decides.
        if (now - last_emit >= kProgressInterval || p.percent != last_percent) {
            progress(p);
            last_emit = now;
            last_percent = p.percent;
            emitted_last = true;
        } else {
            emitted_last = false;
        }
        return true;
    };
    auto fetched = fetch(url, sink);
    // These two come before the fetch result, because a transfer stopped by on_piece can come back
    // from http_fetch as a success.
    if (refused) return fail(*refused);
    if (write_error) return fail(*write_error);
    if (!fetched) {
        const FetchError& e = fetched.error();
        switch (e.kind) {
            case FetchError::Kind::Request:
                return fail("Download failed: " + e.text);
            case FetchError::Kind::Status:
                return fail(fmt::format("HTTP {}: {}", e.status, url));
            case FetchError::Kind::Stream:
                return fail("Stream error: " + e.text);
        }
    }
    // Sends the closing figures when the last piece was held back by the spacing, so a listener
    // does not stay at an older count.
    if (!emitted_last) progress(download_progress(received, expected));
    // Written bytes may still sit in the stream's buffer; flushing before the check brings a full
    // disk to light while the file can still be refused.
    out.flush();
    if (!out) return fail(std::strerror(errno));
    out.close();
    // A body that ended early would otherwise be renamed into place as a damaged model.
    if (expected != 0 && received != expected) {
        return fail(fmt::format("Download of {} incomplete: {} of {} bytes", row->file_name,
                                received, expected));
    }
    // The lower bound also catches a short body whose length was never announced, which the check
    // above lets pass.
    if (received < bounds.at_least) return fail(llm::too_small_text(received));
    // The one step that makes the model visible to the lookups; the returns before it leave the
    // target name untouched.
    return pending->publish(Durability::Synced);
}

}  // namespace vellumora::speech
