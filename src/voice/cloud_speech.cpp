/*
 * Speaks replies over one streaming connection that outlives them. open_cloud_voice builds and
 * connects a link; speak_on_link then runs cartesia_speech_loop, which alternates in one thread
 * between sending sentences taken from one channel and putting the returned audio on another. The
 * link's lock is held for a whole reply, so a keep-alive or a close on another thread waits until
 * that reply ends. A reply that stops early with its context open sets unfinished_context, and
 * cartesia_ws_keepalive clears it by replacing the socket, so the keep-alive has to run between
 * two replies.
 */
#include "voice/cloud_speech.hpp"

#include <algorithm>
#include <variant>

#include "cloud/service_tokens.hpp"
#include "core/ids.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "tts/cartesia.hpp"
#include "tts/cartesia_ws.hpp"

namespace vellumora::voice {
namespace {

using Clock = std::chrono::steady_clock;

// While sentences may still come, the socket is only looked at briefly, so a new sentence is
// sent without waiting for a full tick.
constexpr std::chrono::milliseconds kReadWhileFeeding{10};

Result<std::string> credential_for(const CloudVoiceLink& link, bool fresh) {
    if (link.static_key) return *link.static_key;
    return fresh ? cloud::fetch_service_token(*link.cloud, link.access_token)
                 : cloud::service_token(*link.cloud, link.access_token);
}

}  // namespace

Result<std::shared_ptr<CloudVoiceLink>> open_cloud_voice(std::shared_ptr<cloud::CloudState> cloud,
                                                         bool use_proxy_token,
                                                         std::optional<std::string> static_key,
                                                         std::optional<std::string> access_token) {
    auto link = std::make_shared<CloudVoiceLink>();
    link->cloud = std::move(cloud);
    link->access_token = std::move(access_token);
    // A static key passed along with the proxy choice is dropped here, because credential_for
    // would otherwise prefer it to the service token at every connect.
    if (!use_proxy_token) link->static_key = std::move(static_key);
    // This check has to come before credential_for, which takes a missing key as a request for the
    // service token.
    if (!use_proxy_token && !link->static_key) return fail(std::string(tts::kCartesiaAuthNotSet));
    auto credential = credential_for(*link, false);
    if (!credential) return std::unexpected(credential.error());
    auto socket = tts::cartesia_ws_connect(*credential);
    if (!socket) return std::unexpected(socket.error());
    link->socket = std::move(*socket);
    logging::diag(use_proxy_token ? "[cartesia_ws] connected (proxy token)" : "[cartesia_ws] connected (static key)");
    return link;
}

std::optional<std::string> cartesia_ws_keepalive(CloudVoiceLink& link) {
    std::lock_guard<std::mutex> guard(link.lock);
    const bool alive = link.socket && link.socket->ping();
    if (alive && !link.unfinished_context) return std::nullopt;
    if (alive) {
        logging::diag("[cartesia_ws] reconnecting after an unfinished reply");
    } else {
        logging::diag("[cartesia_ws] ping failed — reconnecting");
    }
    // Only a socket that answered the ping gets a close message. The old socket is let go before
    // the credential is fetched, so a failed reconnect leaves the link without one, and
    // speak_on_link reports that instead of reading stale audio.
    if (alive) link.socket->close();
    link.socket.reset();
    auto credential = credential_for(link, !alive);
    if (!credential) return credential.error().text();
    auto socket = tts::cartesia_ws_connect(*credential);
    if (!socket) return socket.error().text();
    link.socket = std::move(*socket);
    // Cleared only once the new socket is in place. After a failed reconnect the mark stays, and
    // the next call reconnects anyway because there is no socket to ping.
    link.unfinished_context = false;
    return std::nullopt;
}

void close_cloud_voice(CloudVoiceLink& link) {
    std::lock_guard<std::mutex> guard(link.lock);
    if (!link.socket) return;
    link.socket->close();
    link.socket.reset();
}

tts::VoiceParams cloud_reply_params(std::optional<float> session_speed, std::optional<float> session_volume,
                                    const std::optional<tts::VoiceParams>& hints) {
    tts::VoiceParams p;
    if (session_speed) {
        p.speed = session_speed;
    } else if (hints && hints->speed) {
        // Only the hint is clamped: a hinted speed of 2.0 becomes 1.5, while a session speed of
        // 2.0 is passed on unchanged.
        p.speed = std::clamp(*hints->speed, 0.6f, 1.5f);
    }
    if (session_volume) {
        p.volume = session_volume;
    } else if (hints && hints->volume) {
        p.volume = hints->volume;
    }
    return p;
}

CloudLoopEnd cartesia_speech_loop(tts::CartesiaSocket& socket, Channel<std::string>& sentences,
                                  Channel<std::vector<float>>& blocks, const std::atomic<bool>& interrupt,
                                  const CloudReplySettings& settings, CloudLoopWaits waits) {
    CloseOnExit<std::vector<float>> end_marker(&blocks);
    const std::string context_id = random_uuid_v4();
    const tts::CartesiaWsContext ctx{settings.voice_id, settings.language, context_id, settings.params,
                                     settings.buffer_delay_ms};
    bool context_open = false;
    bool queue_done = false;
    CloudLoopEnd end;
    auto failed = [&](std::string why) {
        end.kind = CloudLoopEnd::Kind::Failed;
        end.error = std::move(why);
        end.context_open = context_open;
        return end;
    };
    // try_send does not wait for room, so slow playback cannot hold up the socket. A block that
    // finds a bounded channel full, or the channel closed, is dropped.
    auto to_playback = [&](std::vector<float> samples) {
        if (!samples.empty()) blocks.try_send(std::move(samples));
    };
    Clock::time_point last_frame = Clock::now();

    while (true) {
        if (interrupt.load()) {
            // The cancel is best effort: the reply ends here whatever the socket says.
            if (context_open) (void)socket.send_text(tts::cartesia_ws_cancel_message(ctx));
            end.kind = CloudLoopEnd::Kind::Interrupted;
            end.context_open = context_open;
            return end;
        }
        if (!queue_done) {
            std::string sentence;
            // With an open context the queue is only polled, since the waiting is done in the
            // socket read below. Without one this receive is the loop's only wait and keeps it
            // from spinning.
            const auto got = sentences.receive_for(context_open ? std::chrono::milliseconds(0) : waits.tick, sentence);
            if (got == Received::Item) {
                const std::string text = trim_unicode(sentence);
                if (text.empty()) continue;
                if (auto sent = socket.send_text(tts::cartesia_ws_text_message(ctx, text)); !sent)
                    return failed(sent.error().text());
                // The silence clock starts at the first sentence, so a long wait for that sentence
                // is not counted against the service.
                if (!context_open) last_frame = Clock::now();
                context_open = true;
                end.chars_sent += count_code_points(text);
                // Back to the queue before reading, so sentences already waiting go out one after
                // another, with the interrupt checked between them.
                continue;
            }
            if (got == Received::Closed) {
                queue_done = true;
                // No sentence with text ever came, so there is no context to finish and the reply
                // counts as Done with zero characters.
                if (!context_open) return end;
                if (auto sent = socket.send_text(tts::cartesia_ws_final_message(ctx)); !sent)
                    return failed(sent.error().text());
                continue;
            }
        }
        if (!context_open) continue;

        auto frame = socket.read_for(queue_done ? waits.tick : std::min(waits.tick, kReadWhileFeeding));
        if (!frame) return failed(frame.error().text());
        if (!*frame) {
            // Checked only when a read brought nothing. With the default waits the loop gives up
            // at the first empty read 30 s or more after the last frame, even while sentences may
            // still come.
            if (Clock::now() - last_frame >= waits.silence) return failed("Cartesia WS read: timed out");
            continue;
        }
        last_frame = Clock::now();
        if (const auto* bin = std::get_if<tts::WsBinary>(&**frame)) {
            to_playback(tts::collect_f32_samples(bin->bytes));
        } else if (const auto* text = std::get_if<tts::WsText>(&**frame)) {
            auto event = tts::parse_cartesia_ws_message(ctx, text->text);
            if (auto* audio = std::get_if<tts::WsAudio>(&event)) {
                to_playback(std::move(audio->samples));
            } else if (std::holds_alternative<tts::WsDone>(event)) {
                return end;
            } else if (auto* error = std::get_if<tts::WsError>(&event)) {
                return failed(error->text);
            }
        }
        // A ping was answered by the socket itself.
    }
}

CloudLoopEnd speak_on_link(CloudVoiceLink& link, Channel<std::string>& sentences,
                           Channel<std::vector<float>>& blocks, const std::atomic<bool>& interrupt,
                           const CloudReplySettings& settings, CloudLoopWaits waits) {
    std::lock_guard<std::mutex> guard(link.lock);
    if (!link.socket) {
        // The loop that otherwise closes this channel does not run on this path. Left open, it
        // would keep the playback side waiting for an end that never comes.
        blocks.close();
        CloudLoopEnd none;
        none.kind = CloudLoopEnd::Kind::Failed;
        none.error = "Cartesia WS closed unexpectedly";
        return none;
    }
    auto end = cartesia_speech_loop(*link.socket, sentences, blocks, interrupt, settings, waits);
    if (end.context_open) link.unfinished_context = true;
    return end;
}

}  // namespace vellumora::voice
