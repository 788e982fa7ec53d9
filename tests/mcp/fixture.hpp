#pragma once
// A connectors folder of the test's own with McpState on it: secrets in memory, a clock the test
// moves on by hand, short waits for children to end; the tool server fake (over its standard
// streams or over HTTP on 127.0.0.1) and the reference tool server to connect to; the log read
// back.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "mcp/state.hpp"
#include "platform/headless/services.hpp"
#include "support/temp_home.hpp"

namespace vellumora::mcp::testing {

// The tool server fake, and the reference tool server's script (run with node).
[[nodiscard]] std::string fake_server();
[[nodiscard]] std::string reference_peer();

// The arguments of connectors_save for a connector called `name` on the fake over its standard
// streams.
[[nodiscard]] nlohmann::json fake_stdio_input(const std::string& name);

// The fake over its standard streams with these options.
[[nodiscard]] Transport fake_stdio(std::vector<std::string> options = {});
// The reference server over its standard streams, passing these env keys.
[[nodiscard]] Transport peer_stdio(std::vector<std::string> env_keys = {});

// The fake over HTTP, started with `options`; it ends with the object.
class HttpFake {
  public:
    explicit HttpFake(std::vector<std::string> options = {});
    [[nodiscard]] std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    }
    [[nodiscard]] Transport transport(std::string header_name = "X-Token") const {
        return HttpTransport{url(), std::move(header_name)};
    }

  private:
    std::optional<ChildProcess> child;
    UniqueFd input;
    int port = 0;
};

class McpTest : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] std::filesystem::path folder() const { return dir->path() / "connectors"; }
    // `limits` with the test's clock and a short wait for children to end.
    [[nodiscard]] ClientLimits with_test_clock(ClientLimits limits = {});
    // A McpState on folder() with secrets in memory and with_test_clock(limits).
    [[nodiscard]] std::shared_ptr<McpState> make_state(ClientLimits limits = {});
    // A configuration in memory (no file written), enabled unless said otherwise.
    static void add(McpState& state, const std::string& id, Transport transport,
                    bool enabled = true);
    // The log's text so far.
    [[nodiscard]] std::string log_text() const;

    void advance(std::chrono::milliseconds by) { offset_ms += by.count(); }

    std::shared_ptr<platform::MemoryCredentialStore> secrets =
        std::make_shared<platform::MemoryCredentialStore>();
    std::atomic<std::int64_t> offset_ms{0};
};

// True once the process is gone entirely (not even a zombie).
[[nodiscard]] bool process_gone(int pid);

}  // namespace vellumora::mcp::testing
