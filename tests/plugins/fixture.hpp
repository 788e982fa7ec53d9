#pragma once
// Zip archives written by the tests with libzip, with the byte patches that libzip will not make
// itself (a NUL inside a name, a declared size that lies), and plug-in archives built from a
// manifest and a few files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vellumora::plugins::testing {

struct ZipEntry {
    std::string name;  // ending in "/" for a folder
    std::string content{};
    std::optional<std::uint32_t> unix_mode{};  // st_mode bits written as Unix attributes
    bool stored = false;                       // no compression
};

[[nodiscard]] std::string make_zip(const std::vector<ZipEntry>& entries);

// Every occurrence of `from` replaced by `to` of the same length (names stand in a local header
// and in the central directory).
void patch_all(std::string& bytes, std::string_view from, std::string_view to);

// Sets the uncompressed size that the local header and the central directory state for the
// entry at `index` (archives of at most a few entries without extra fields).
void patch_declared_size(std::string& bytes, std::size_t index, std::uint32_t size);

[[nodiscard]] nlohmann::json manifest(std::string id,
                                      nlohmann::json connectors = nlohmann::json::array());
[[nodiscard]] nlohmann::json stdio_connector(std::string name, std::vector<std::string> args = {},
                                             std::vector<std::string> env_keys = {});
[[nodiscard]] nlohmann::json http_connector(std::string name,
                                            std::string url = "https://t.example/mcp");

// "plugin.json" holding `m`, then `files`, all below `top` when it is not empty.
[[nodiscard]] std::string plugin_zip(const nlohmann::json& m, std::vector<ZipEntry> files = {},
                                     std::string top = "");

}  // namespace vellumora::plugins::testing
