/*
 * Serves library videos and speaker pictures to the web view through two custom URI schemes, and
 * tells the page where the loopback media server listens. A scheme request is copied into a job on
 * the main thread, answered on a GTask worker, and turned into a WebKit response back on the main
 * thread. The video scheme and the loopback server share one handler, so both give the same
 * answers. Application state is held weakly throughout, so a request that arrives after it is gone
 * gets a 503 instead of keeping it alive.
 */
#include "host/gtk/media_schemes.hpp"

#include <memory>

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "core/logging.hpp"
#include "media/local_media.hpp"
#include "media/speaker_images.hpp"

// A GInputStream over one byte range of a file, so the web view reads a scheme's body in
// chunks. Reads happen on GIO's worker threads (the default asynchronous read of a stream).
struct VellumoraRangeStream {
    GInputStream parent_instance;
    // Owned by the stream. It is a raw pointer because GObject allocates the instance itself and
    // runs no C++ constructors or destructors; init and finalize do that work.
    vellumora::media::RangeReader* reader;
};
struct VellumoraRangeStreamClass {
    GInputStreamClass parent_class;
};
G_DEFINE_TYPE(VellumoraRangeStream, vellumora_range_stream, G_TYPE_INPUT_STREAM)

static gssize vellumora_range_stream_read(GInputStream* stream, void* buffer, gsize count,
                                          GCancellable*, GError** error) {
    auto* self = reinterpret_cast<VellumoraRangeStream*>(stream);
    auto got = self->reader->read(static_cast<char*>(buffer), count);
    // GIO expects -1 together with a set error for a failure; a count of 0 means the end of the
    // stream.
    if (!got) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().text().c_str());
        return -1;
    }
    return static_cast<gssize>(*got);
}

static void vellumora_range_stream_finalize(GObject* object) {
    // Our part goes first and the parent's finalize last. A stream that never received its reader
    // deletes null, which does nothing.
    delete reinterpret_cast<VellumoraRangeStream*>(object)->reader;
    G_OBJECT_CLASS(vellumora_range_stream_parent_class)->finalize(object);
}

static void vellumora_range_stream_class_init(VellumoraRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vellumora_range_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = vellumora_range_stream_read;
}

static void vellumora_range_stream_init(VellumoraRangeStream* self) { self->reader = nullptr; }

namespace vellumora::gtk {

namespace {

// Moves the reader to the heap and gives it to the new stream. The caller owns the returned
// reference.
GInputStream* range_stream_new(media::RangeReader reader) {
    auto* stream = static_cast<VellumoraRangeStream*>(
        g_object_new(vellumora_range_stream_get_type(), nullptr));
    stream->reader = new media::RangeReader(std::move(reader));
    return G_INPUT_STREAM(stream);
}

// One scheme request's answer, made on a worker thread and sent from the main thread.
struct SchemeAnswer {
    int status = 404;
    std::string content_type = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                          // when there is no reader
    std::optional<media::RangeReader> reader;  // a file range of `length` bytes
    std::uint64_t length = 0;
};

// Holds copies of what the worker needs, so the WebKit request itself is not touched off the main
// thread.
struct SchemeJob {
    enum class Kind { Video, Image } kind;
    std::string path;
    std::optional<std::string> range;
    std::weak_ptr<AppState> state;
};

// The request URI's path without the query and fragment: "localvideo://localhost/%2Fa?x" ->
// "/%2Fa".
std::string uri_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return "/";
    auto rest = uri.substr(scheme_end + 3);
    auto start = rest.find_first_of("/?#");
    if (start == std::string_view::npos || rest[start] != '/') return "/";
    rest = rest.substr(start);
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

// The web view takes the content type apart from the other headers.
void take_status_and_headers(SchemeAnswer& out, int status,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
    out.status = status;
    for (const auto& [name, value] : headers) {
        // Kept out of the list because send_answer adds the content type itself; left in, it would
        // be sent twice. The comparison is case-sensitive.
        if (name == "Content-Type") {
            out.content_type = value;
        } else {
            out.headers.emplace_back(name, value);
        }
    }
}

SchemeAnswer answer_video(const SchemeJob& job) {
    // The range is passed as a view into job.range, so the job has to outlive this call.
    SchemeAnswer out;
    media::MediaAnswer a = library_media_handler(job.state)(
        {job.path, job.range ? std::optional<std::string_view>(*job.range) : std::nullopt});
    take_status_and_headers(out, a.status, a.headers);
    if (!a.has_file_body()) {
        out.body = a.text;
        return out;
    }
    auto reader = media::RangeReader::open(a.file, a.offset, a.length);
    if (!reader) {
        // Drops the status and headers already taken over, since they describe a file range and
        // not the error text sent in its place.
        out = {};
        out.status = 500;
        out.body = reader.error().text();
        return out;
    }
    out.reader.emplace(std::move(*reader));
    out.length = a.length;
    return out;
}

// Passes on only the path: a Range header has no effect here, and the whole picture is held in
// memory as the body.
SchemeAnswer answer_image(const SchemeJob& job) {
    SchemeAnswer out;
    media::ImageAnswer a = media::serve_speaker_image(job.path, media::speaker_image_roots());
    take_status_and_headers(out, a.status, a.headers);
    out.body = std::move(a.body);
    return out;
}

void compute_answer(GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* job = static_cast<const SchemeJob*>(data);
    auto* answer = new SchemeAnswer(job->kind == SchemeJob::Kind::Video ? answer_video(*job)
                                                                        : answer_image(*job));
    // The task owns the answer until send_answer takes it; the deleter runs only if nobody does.
    g_task_return_pointer(task, answer, [](gpointer p) { delete static_cast<SchemeAnswer*>(p); });
}

// `data` is the request, referenced for this callback alone: it runs on the main thread, where
// the request's last reference must go.
void send_answer(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WebKitURISchemeRequest, decltype(&g_object_unref)> held(
        static_cast<WebKitURISchemeRequest*>(data), &g_object_unref);
    WebKitURISchemeRequest* request = held.get();
    std::unique_ptr<SchemeAnswer> a(
        static_cast<SchemeAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    if (!a) return;
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (a->reader) {
        stream = range_stream_new(std::move(*a->reader));
        length = static_cast<gint64>(a->length);
    } else {
        // g_bytes_new copies the body, so the stream stays valid after the answer is freed at the
        // end of this function, while WebKit may still be reading.
        GBytes* bytes = g_bytes_new(a->body.data(), a->body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        length = static_cast<gint64>(a->body.size());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(a->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, a->content_type.c_str());
    // The page reads the header map; the content type given above does not appear in it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", a->content_type.c_str());
    for (const auto& [name, value] : a->headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the header map, which is why it is not released below as the
    // response and the stream are.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

struct SchemeSource {
    SchemeJob::Kind kind;
    std::weak_ptr<AppState> state;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* source = static_cast<const SchemeSource*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A missing URI becomes an empty string, for which uri_path returns "/".
    auto* job = new SchemeJob{source->kind, uri_path(uri ? uri : ""), std::nullopt, source->state};
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* range = soup_message_headers_get_one(h, "Range")) job->range = range;
    }
    // The request is not the task's source object: the task is finalised on whichever thread
    // drops it last, often the worker, and a WebKit object released there races the web view's
    // own use of it.
    GTask* task = g_task_new(nullptr, nullptr, send_answer, g_object_ref(request));
    // The task owns the job and frees it when finalised; compute_answer only borrows it.
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<SchemeJob*>(p); });
    g_task_run_in_thread(task, compute_answer);
    // The running task keeps a reference of its own until send_answer has been called, so ours can
    // go at once.
    g_object_unref(task);
}

void register_one(WebKitWebContext* context, const char* scheme, SchemeJob::Kind kind,
                  std::weak_ptr<AppState> state) {
    // Lives as long as the registration: WebKit passes it to each request of the scheme and calls
    // the deleter at the end.
    auto* source = new SchemeSource{kind, std::move(state)};
    webkit_web_context_register_uri_scheme(
        context, scheme, on_scheme_request, source,
        [](gpointer p) { delete static_cast<SchemeSource*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked secure so that a page from a secure origin can load it without it counting as mixed
    // content; the CORS mark below lets cross-origin requests to the scheme go through the usual
    // CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace

MediaHandler library_media_handler(std::weak_ptr<AppState> state) {
    return [state = std::move(state)](const media::MediaRequest& request) {
        // The locked pointer keeps the state, and with it the database, alive until the answer is
        // made, even if the last other owner lets go meanwhile.
        auto s = state.lock();
        if (!s) {
            media::MediaAnswer a;
            a.status = 503;
            a.text = "Service Unavailable";
            return a;
        }
        return media::serve_local_media(request, s->db);
    };
}

void register_media_schemes(WebKitWebContext* context, std::weak_ptr<AppState> state) {
    // The state is copied here and moved only in the second call; the other way round, the video
    // scheme would get an empty pointer and answer 503.
    register_one(context, kLocalVideoScheme, SchemeJob::Kind::Video, state);
    register_one(context, kSpeakerImageScheme, SchemeJob::Kind::Image, std::move(state));
}

std::string media_base_script(const std::optional<std::string>& base_url) {
    // Dumping as JSON adds the quotes and escapes, so a"b becomes "a\"b" and the value is a valid
    // script literal. Without a server the page sees null.
    const std::string value = base_url ? nlohmann::json(*base_url).dump() : "null";
    return "Object.defineProperty(window, '__VELLUMORA_MEDIA__', { value: " + value +
           ", writable: false, configurable: false, enumerable: false });";
}

WebMedia::WebMedia(std::weak_ptr<AppState> s) : state(std::move(s)) {
    // A failed start is not fatal: loopback stays empty, origin() returns an empty string, the
    // page's script gets null, and the schemes can still be installed.
    auto started = MediaServer::start(library_media_handler(state));
    if (!started) {
        logging::error("media", "{}; library media cannot be played", started.error().text());
        return;
    }
    loopback = std::move(*started);
}

WebMedia::~WebMedia() = default;

// Has to run before the page loads, because the script is injected at document start. It reaches
// the top frame only, so embedded frames do not see the value.
void WebMedia::install(WebKitWebContext* context, WebKitUserContentManager* scripts) const {
    register_media_schemes(context, state);
    const std::string script =
        media_base_script(loopback ? std::optional(loopback->base_url()) : std::nullopt);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, user_script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(user_script);
}

std::string WebMedia::origin() const { return loopback ? loopback->origin() : std::string(); }

}  // namespace vellumora::gtk
