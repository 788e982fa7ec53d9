#pragma once
// The headless host on a fresh database for the subtitle, track, section and speaker commands,
// with helpers that read the answers as the page receives them.

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

class SubtitleCommands : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        video = add_video("/talks/talk.mp4");
    }
    std::int64_t add_video(const std::string& path) {
        exec("INSERT INTO videos (path, title) VALUES (?1, 'T')", path);
        return *scalar<std::int64_t>("SELECT MAX(id) FROM videos");
    }
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return testing::pool_scalar<T>(pool(), sql, args...);
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        testing::pool_exec(pool(), sql, args...);
    }
    // The keys of an answered object, or of the first element of an answered array, in the
    // order they were written.
    static std::vector<std::string> keys(const std::string& body) {
        auto parsed = ordered_json::parse(body);
        const auto& object = parsed.is_array() ? parsed.at(0) : parsed;
        std::vector<std::string> out;
        for (auto& [k, v] : object.items()) out.push_back(k);
        return out;
    }
    std::int64_t cue(double start, double end, const std::string& text) {
        return ok("create_subtitle", {{"videoId", video},
                                      {"startTime", start},
                                      {"endTime", end},
                                      {"text", text},
                                      {"entityId", ""}})["id"];
    }
    void restart() {
        host.reset();
        host = std::make_unique<host::Host>(host::HostOptions{});
        ASSERT_TRUE(host->setup());
    }
    fs::path pictures() { return data_dir() / "speaker_images"; }
    std::int64_t video = 0;
};

}  // namespace vellumora::testing
