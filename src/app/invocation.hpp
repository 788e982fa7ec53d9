#pragma once
// One call of a command: its name, its payload and the one-shot channel that answers it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vellumora {

class App;
class StateRegistry;

// What a call carries: the parsed JSON arguments (an object, from the page) or a raw byte body.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The single answer of a call. `ok` with `body` = the result as compact JSON text, or not ok
// with `body` = the rejection's error text (the bridge sends it to the page as a JSON string).
// A byte answer (`ok` and `bytes`) carries raw bytes in `body`: the bridge hands them to the page
// as an ArrayBuffer, vellumora-cli writes them out unchanged.
struct Outcome {
    bool ok = false;
    std::string body;
    bool bytes = false;
};

// What a command body returns to answer raw bytes instead of JSON (waveform peaks, pitch
// values): the bytes go to the page as they are, never through JSON.
struct ByteBody {
    std::string bytes;
};

// Answers a call at most once; safe from any thread. Copies share the same channel, so the
// first answer through any copy wins and later ones are dropped.
class Responder {
public:
    using Callback = std::function<void(Outcome)>;

    Responder() = default;
    explicit Responder(Callback cb);

    void resolve(std::string json_text);
    // Answers raw bytes (see Outcome).
    void resolve_bytes(std::string bytes);
    void reject(std::string error_text);
    [[nodiscard]] bool answered() const;

private:
    struct Channel {
        std::mutex lock;
        Callback cb;
        bool done = false;
    };
    void answer(Outcome o);
    std::shared_ptr<Channel> channel;
};

struct Invocation {
    std::string name;
    Payload payload;
    App* app = nullptr;  // the application the calling window belongs to
    Responder responder;
    // Where the frame finds the state objects of the body; null means the application's. The
    // shell's own modules keep theirs apart from the program's.
    const StateRegistry* states = nullptr;
};

}  // namespace vellumora
