#pragma once
// A small channel between the threads of one voice turn: a queue of items behind a lock, bounded
// or not, that the producer closes when it is done. A closed channel still hands out what it
// holds; after that a receive answers Closed. Sends into a closed channel are dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vellumora::voice {

enum class Received { Item, Timeout, Closed };

template <class T>
class Channel {
  public:
    // 0: unbounded.
    explicit Channel(std::size_t capacity = 0) : capacity(capacity) {}

    // False when the channel is full or closed; the item is dropped.
    bool try_send(T item) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (closed || (capacity != 0 && items.size() >= capacity)) return false;
            items.push_back(std::move(item));
        }
        ready.notify_one();
        return true;
    }

    void close() {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
        }
        ready.notify_all();
    }

    Received receive_for(std::chrono::milliseconds wait, T& out) {
        std::unique_lock<std::mutex> guard(lock);
        ready.wait_for(guard, wait, [&] { return !items.empty() || closed; });
        return take(out);
    }

    Received receive(T& out) {
        std::unique_lock<std::mutex> guard(lock);
        ready.wait(guard, [&] { return !items.empty() || closed; });
        return take(out);
    }

  private:
    Received take(T& out) {
        if (!items.empty()) {
            out = std::move(items.front());
            items.pop_front();
            return Received::Item;
        }
        return closed ? Received::Closed : Received::Timeout;
    }

    std::size_t capacity;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    bool closed = false;
};

// Closes a channel when the producer's scope ends, on every way out.
template <class T>
class CloseOnExit {
  public:
    explicit CloseOnExit(Channel<T>* channel) : channel(channel) {}
    ~CloseOnExit() {
        if (channel) channel->close();
    }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

  private:
    Channel<T>* channel;
};

}  // namespace vellumora::voice
