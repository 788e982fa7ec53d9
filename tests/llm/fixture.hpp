#pragma once
// A home of the test's own for the language-model area: fresh configuration and models folders,
// a runtime folder for the server's log, the built-in endpoints, and the waits between repeated
// requests recorded instead of slept (a raised cancel flag still ends one at once). LlmHostTest
// adds the headless host, for the commands, with its in-memory credential store.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http_client.hpp"
#include "host/setup.hpp"
#include "llm/chat.hpp"
#include "llm/config.hpp"
#include "llm/endpoints.hpp"
#include "llm/local_server.hpp"
#include "llm/model_download.hpp"
#include "llm/provider_error.hpp"
#include "platform/credential_store.hpp"
#include "platform/headless/services.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class LlmTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        llm::reset_endpoints();
        llm::set_local_server_timing({});
        // The stand-in hubs serve small files: size bounds only where a test sets them.
        llm::set_catalogue_megabyte(0);
        runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", (dir->path() / "run").string());
        std::filesystem::create_directories(dir->path() / "run");
        llm::set_retry_sleep([this](std::chrono::milliseconds d, const AbortSignal* signal) {
            {
                std::scoped_lock guard(sleeps_lock);
                sleeps.push_back(d);
            }
            return signal != nullptr && signal->raised();
        });
    }
    void TearDown() override {
        llm::set_retry_sleep({});
        llm::reset_endpoints();
        llm::set_local_server_timing({});
        runtime.reset();
        TempHomeTest::TearDown();
    }

    [[nodiscard]] std::filesystem::path config() const { return home() / ".config" / "vellumora"; }
    [[nodiscard]] std::filesystem::path models() const { return home() / "models"; }
    // The models folder the functions under test are given: home/models, or the host's own.
    [[nodiscard]] virtual llm::ModelsFolder folder() const { return {models()}; }

    // The waits asked for between attempts, in order.
    std::vector<std::chrono::milliseconds> waits() {
        std::scoped_lock guard(sleeps_lock);
        return sleeps;
    }

    // Makes `provider` (with `model` and `base_url`) the active selection.
    void select(const std::string& provider, const std::optional<std::string>& model,
                const std::optional<std::string>& base_url) {
        nlohmann::json j = {{"provider", provider}};
        j["model_id"] = model ? nlohmann::json(*model) : nlohmann::json(nullptr);
        j["base_url"] = base_url ? nlohmann::json(*base_url) : nlohmann::json(nullptr);
        write_file(config() / "active_provider.json", j.dump());
    }

    std::unique_ptr<ScopedEnv> runtime;
    std::mutex sleeps_lock;
    std::vector<std::chrono::milliseconds> sleeps;
};

class LlmHostTest : public LlmTest {
  protected:
    void SetUp() override {
        LlmTest::SetUp();
        host::HostOptions opts;
        opts.record_events = true;
        host = std::make_unique<host::Host>(opts);
        before_setup();
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host.reset();
        LlmTest::TearDown();
    }
    // Runs before the host's setup: a test may register its own state objects there.
    virtual void before_setup() {}

    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }
    std::string answer(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        return o.body;
    }
    std::string error(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }
    platform::CredentialStore& secrets() {
        return host->app().states().state<platform::CredentialStore>();
    }
    // The data folder's "models", registered by the host's setup.
    [[nodiscard]] llm::ModelsFolder folder() const override {
        return host->app().states().state<llm::ModelsFolder>();
    }
    void store_key(const std::string& entry, const std::string& key) {
        ASSERT_TRUE(platform::keyring_set(secrets(), entry, key));
    }

    std::unique_ptr<host::Host> host;
};

}  // namespace vellumora::testing
