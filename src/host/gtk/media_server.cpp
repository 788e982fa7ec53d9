#include "host/gtk/media_server.hpp"

#include <sys/random.h>

#include <cerrno>
#include <future>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <libsoup/soup.h>

namespace vellumora::gtk {

namespace {

// Large enough to keep the socket busy, small enough that many open transfers stay cheap.
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr const char* kStreamKey = "vellumora-media-stream";

// Whether `path` begins with "/" + token as a whole segment; yields the rest ("/..." or "").
// Every byte of the token is compared, so the answer's timing does not tell how much matched.
bool strip_token(std::string_view path, std::string_view token, std::string_view& rest) {
    if (!path.starts_with('/')) return false;
    path.remove_prefix(1);
    const auto end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(segment[i] ^ token[i]);
    if (diff != 0) return false;
    rest = end == std::string_view::npos ? std::string_view{} : path.substr(end);
    return true;
}

void answer_text(SoupServerMessage* msg, int status, const std::string& text) {
    soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY,
                                     text.data(), text.size());
}

// One body being streamed; owned by its message.
struct Stream {
    explicit Stream(media::RangeReader r) : reader(std::move(r)) {}
    media::RangeReader reader;
};

// Reads the next chunk into a new buffer; none at the end or on failure (`failed` set).
GBytes* read_chunk(media::RangeReader& reader, bool& failed) {
    failed = false;
    const std::size_t want =
        reader.remaining() < kChunkSize ? static_cast<std::size_t>(reader.remaining()) : kChunkSize;
    if (want == 0) return nullptr;
    auto* buffer = static_cast<char*>(g_malloc(want));
    auto got = reader.read(buffer, want);
    if (!got || *got == 0) {
        g_free(buffer);
        failed = true;
        return nullptr;
    }
    return g_bytes_new_take(buffer, *got);
}

// Called after each chunk left the socket: queue the next one, so the body is read from the
// file only as fast as the peer takes it.
void on_wrote_chunk(SoupServerMessage* msg, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    bool failed = false;
    GBytes* chunk = read_chunk(stream->reader, failed);
    if (chunk) {
        soup_message_body_append_bytes(body, chunk);
        g_bytes_unref(chunk);
        return;
    }
    if (failed) {
        // The headers promised more than the file now holds (it shrank): end the connection so
        // the peer sees a short body instead of waiting or getting made-up bytes.
        if (GSocket* socket = soup_server_message_get_socket(msg))
            g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    }
    soup_message_body_complete(body);
}

}  // namespace

struct MediaServer::Impl {
    MediaHandler handler;
    std::string token;
    std::uint16_t port = 0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    ~Impl() {
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer data) {
        static_cast<Impl*>(data)->answer(msg, path ? path : "");
    }

    void answer(SoupServerMessage* msg, std::string_view path) {
        const std::string_view method = soup_server_message_get_method(msg);
        const bool head = method == "HEAD";
        std::string_view rest;
        if (!strip_token(path, token, rest)) return answer_text(msg, 403, "Forbidden");
        if (method != "GET" && !head) {
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                         "GET, HEAD");
            return answer_text(msg, 405, "Method Not Allowed");
        }
        SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
        const char* range = soup_message_headers_get_one(request_headers, "Range");
        media::MediaRequest request{rest,
                                    range ? std::optional<std::string_view>(range) : std::nullopt};
        media::MediaAnswer a = handler(request);

        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        if (!a.has_file_body()) {
            for (const auto& [name, value] : a.headers)
                soup_message_headers_replace(headers, name.c_str(), value.c_str());
            return answer_text(msg, a.status, a.text);
        }
        auto reader = media::RangeReader::open(a.file, a.offset, a.length);
        if (!reader) return answer_text(msg, 500, reader.error().text());

        bool failed = false;
        GBytes* first = head ? nullptr : read_chunk(*reader, failed);
        if (failed) return answer_text(msg, 500, "Failed to read file");

        soup_server_message_set_status(msg, static_cast<guint>(a.status), nullptr);
        for (const auto& [name, value] : a.headers) {
            if (name == "Content-Length") continue;  // set below, with the body's encoding
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        soup_message_headers_set_content_length(headers, static_cast<goffset>(a.length));
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        soup_message_body_set_accumulate(body, FALSE);
        if (!first) {
            soup_message_body_complete(body);
            return;
        }
        soup_message_body_append_bytes(body, first);
        g_bytes_unref(first);
        auto* stream = new Stream(std::move(*reader));
        g_object_set_data_full(G_OBJECT(msg), kStreamKey, stream,
                               [](gpointer p) { delete static_cast<Stream*>(p); });
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
    }

    // The server's thread: listens, reports the port through `ready`, serves until the loop is
    // asked to quit, then closes every connection on this same context.
    void run(std::promise<Result<std::uint16_t>>& ready) {
        g_main_context_push_thread_default(context);
        SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
        soup_server_add_handler(server, nullptr, &Impl::on_request, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            std::string text = error ? error->message : "cannot listen";
            if (error) g_error_free(error);
            g_object_unref(server);
            g_main_context_pop_thread_default(context);
            ready.set_value(fail("media server: " + text));
            return;
        }
        std::uint16_t bound = 0;
        GSList* uris = soup_server_get_uris(server);
        if (uris)
            bound = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        ready.set_value(bound);

        g_main_loop_run(loop);

        soup_server_disconnect(server);
        g_object_unref(server);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

Result<std::string> random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("media server: the system random source failed");
        got += static_cast<std::size_t>(n);
    }
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

Result<std::unique_ptr<MediaServer>> MediaServer::start(MediaHandler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->token = TRY(random_token());
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);

    std::promise<Result<std::uint16_t>> ready;
    auto bound = ready.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &ready] { raw->run(ready); });
    auto port = bound.get();
    if (!port) {
        impl->thread.join();
        return std::unexpected(port.error());
    }
    impl->port = *port;
    return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

MediaServer::MediaServer(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

MediaServer::~MediaServer() {
    // Quitting through a source of the server's own context: a quit sent before the thread
    // entered its loop would otherwise be lost.
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl->loop, nullptr);
    g_source_attach(stop, impl->context);
    g_source_unref(stop);
    if (impl->thread.joinable()) impl->thread.join();
}

std::uint16_t MediaServer::port() const { return impl->port; }

const std::string& MediaServer::token() const { return impl->token; }

std::string MediaServer::origin() const { return fmt::format("http://127.0.0.1:{}", impl->port); }

std::string MediaServer::base_url() const { return origin() + "/" + impl->token + "/"; }

}  // namespace vellumora::gtk
