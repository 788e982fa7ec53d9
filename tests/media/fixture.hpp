#pragma once
// A headless host on a fresh database with recording platform seams, and real media files made
// by ffmpeg from its built-in sources.

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "host/setup.hpp"
#include "media/deletion_hooks.hpp"
#include "platform/headless/recording.hpp"
#include "shell/picked_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

// `file` as a URI path segment: every byte but letters, digits and ".-_" percent-encoded, so the
// separators too.
inline std::string percent_encoded(const std::filesystem::path& file) {
    std::string out;
    for (unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

class MediaTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        opener = std::make_shared<platform::RecordingOpener>();
        dialogs = std::make_shared<platform::ScriptedDialogs>();
        host::HostOptions opts;
        opts.opener = opener;
        opts.dialogs = dialogs;
        host = std::make_unique<host::Host>(opts);
        before_setup();
        ASSERT_TRUE(host->setup());
        media_dir = dir->path() / "media";
        std::filesystem::create_directories(media_dir);
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }

    // Runs before the host's setup: a test may register its own state objects there (the first
    // registration of a type is the one kept).
    virtual void before_setup() {}

    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }
    // The answer parsed as JSON; fails the test on a rejection.
    nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        if (!o.ok) return nullptr;
        return nlohmann::json::parse(o.body);
    }
    // What an item's deletion asks of the notes, the vocabulary and the speakers, as the host's
    // areas registered them.
    media::ItemDeletionHooks deletion_hooks() {
        auto& states = host->app().states();
        return {states.state<media::ItemNoteKeeper>(), states.state<media::ItemCardKeeper>(),
                states.state<media::ItemSpeakerKeeper>()};
    }
    std::string error(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }

    AppState& state() { return host->app().states().state<AppState>(); }
    const db::DbPool& pool() { return state().db; }
    shell::PickedFilesState& picked() {
        return host->app().states().state<shell::PickedFilesState>();
    }

    // A one-second video with a tone, made with ffmpeg.
    std::filesystem::path make_media(const std::string& name, double seconds = 1.0) {
        const auto p = media_dir / name;
        const std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "testsrc=size=64x48:rate=10:duration=" +
            std::to_string(seconds) + " -f lavfi -i sine=duration=" + std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -c:a aac -shortest '" + p.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return p;
    }
    std::filesystem::path make_file(const std::string& name, const std::string& content = "x") {
        const auto p = media_dir / name;
        std::filesystem::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    std::unique_ptr<host::Host> host;
    std::shared_ptr<platform::RecordingOpener> opener;
    std::shared_ptr<platform::ScriptedDialogs> dialogs;
    std::filesystem::path media_dir;
};

}  // namespace vellumora::testing
