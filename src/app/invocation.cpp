/*
 * Delivers the single answer of a call. The public methods build an Outcome and pass it to answer,
 * which claims the shared channel under its lock; a default-made Responder has no channel and
 * drops the answer.
 */
#include "app/invocation.hpp"

namespace vellumora {

Responder::Responder(Callback cb) : channel(std::make_shared<Channel>()) { channel->cb = std::move(cb); }

void Responder::answer(Outcome o) {
    if (!channel) return;
    Callback cb;
    {
        std::scoped_lock guard(channel->lock);
        if (channel->done) return;
        channel->done = true;
        cb = std::move(channel->cb);
    }
    // Runs after the lock is released, so the callback may call answered() without a deadlock.
    if (cb) cb(std::move(o));
}

void Responder::resolve(std::string json_text) { answer(Outcome{true, std::move(json_text)}); }

void Responder::resolve_bytes(std::string bytes) {
    answer(Outcome{true, std::move(bytes), true});
}

void Responder::reject(std::string error_text) { answer(Outcome{false, std::move(error_text)}); }

bool Responder::answered() const {
    if (!channel) return false;
    std::scoped_lock guard(channel->lock);
    return channel->done;
}

}  // namespace vellumora
