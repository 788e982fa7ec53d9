#pragma once
// The agent's tools that act on a video: play_at, which asks the page's player to jump to a
// moment and waits for its answer (agent_player_ack), and set_sections, which replaces a video's
// chapters.
//
// A play_at call that waits holds no thread: its continuation sits in a slot under its request
// id until the answer comes or the time limit's timer fires, and runs once. The slots' lock is
// held only to insert or take a slot, never while a continuation runs or the event is sent.
// Registered as state by the agent area. Safe from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/approvals.hpp"
#include "agent/executor.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "media/records.hpp"
#include "subtitles/payloads.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::agent {

inline constexpr std::chrono::seconds kPlayerAckWait{10};
inline constexpr std::string_view kPlayAtEvent = "agent:play-at";

// The player's answer to one request.
struct PlayerAck {
    bool ok = false;
    std::optional<double> landed_secs;
    std::optional<std::string> reason;
};

using PlayResume = std::move_only_function<void(std::optional<PlayerAck>)>;

// Always held by a shared_ptr (the timer keeps only a weak reference).
class PendingPlayRequests : public std::enable_shared_from_this<PendingPlayRequests> {
  public:
    // The timer runs a task once its delay has passed (ApprovalTimer's contract).
    explicit PendingPlayRequests(ApprovalTimer timer,
                                 std::chrono::milliseconds limit = kPlayerAckWait);

    // "play-at-{n}", n counting from 0 in this process.
    [[nodiscard]] std::string next_request_id();
    // Stores `resume` under `request_id` (dropping one stored there before) and arms the limit.
    // `resume` runs exactly once: with the answer, or with none once the limit has passed.
    void wait(const std::string& request_id, PlayResume resume);
    // Hands the answer to the call waiting under `request_id`; false, and nothing happens, for
    // an unknown, answered or given-up id. The continuation runs on this thread.
    bool answer(const std::string& request_id, PlayerAck ack);
    [[nodiscard]] std::size_t waiting() const;

  private:
    ApprovalTimer timer;
    std::chrono::milliseconds limit;
    std::atomic<std::uint64_t> counter{0};
    mutable std::mutex lock;
    std::map<std::string, PlayResume, std::less<>> slots;
};

// Sends one event to the page (the program's: emit_agent_event; a test's: a recorder).
using PlayerEventSink = std::function<void(std::string_view event, const OrderedJson& payload)>;
using ToolDone = std::move_only_function<void(Result<std::string>)>;

// The play_at call: the checks run at once, and a refusal is answered (`done` dropped unrun);
// otherwise none, the event is sent, and `done` runs when the answer comes or the wait gives up.
[[nodiscard]] std::optional<Result<std::string>> play_at_tool(
    const Json& arguments, const db::DbPool& pool, const std::optional<OpenVideo>& open_video,
    const PlayerEventSink& emit, PendingPlayRequests& requests, ToolDone done);

[[nodiscard]] Result<std::string> set_sections_tool(const Json& arguments, const db::DbPool& pool,
                                                    const std::optional<OpenVideo>& open_video);

// Helpers.
[[nodiscard]] Result<void> check_within_duration(std::optional<double> duration, double position,
                                                 std::string_view title);
[[nodiscard]] Result<void> check_media_playable(const media::Video& video);
[[nodiscard]] std::string format_play_result(std::string_view title, std::optional<double> landed,
                                             double requested);
[[nodiscard]] Result<std::vector<subtitles::SectionInput>> parse_sections(const Json& value);

}  // namespace vellumora::agent
