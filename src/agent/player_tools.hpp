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
#include "agent/tool_context.hpp"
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

// The waiting play_at calls under their request ids. Registered as state by the agent area.
class PendingPlayRequests : public ReplySlots<PlayerAck> {
  public:
    // The timer runs a task once its delay has passed (ApprovalTimer's contract).
    explicit PendingPlayRequests(ApprovalTimer timer,
                                 std::chrono::milliseconds limit = kPlayerAckWait)
        : ReplySlots(std::move(timer), limit) {}

    // "play-at-{n}", n counting from 0 in this process.
    [[nodiscard]] std::string next_request_id();

  private:
    std::atomic<std::uint64_t> counter{0};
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
