/*
 * Builds zip archives and plug-in manifests in memory for the tests, using libzip and a
 * short-lived temporary file. plugin_zip lays out a manifest and its files as entries and hands
 * them to make_zip, which returns the finished bytes as a string. The patch functions then
 * overwrite such a string in place, without changing its length, so the offsets inside the zip
 * stay valid. A failure in any of them is reported through gtest to the running test.
 */
#include "plugins/fixture.hpp"

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace vellumora::plugins::testing {

namespace fs = std::filesystem;

std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::random_device rd;
    // The random number keeps test processes that run at the same time from writing to one file.
    const fs::path file =
        fs::temp_directory_path() / ("vellumora-test-zip-" + std::to_string(rd()) + ".zip");
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // ASSERT needs a function returning void, so this is an EXPECT with a return of its own.
    EXPECT_NE(z, nullptr);
    if (z == nullptr) return {};
    for (const auto& e : entries) {
        zip_int64_t i = -1;
        if (e.name.ends_with('/')) {
            i = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // libzip reads the buffer when the archive is closed; the entries outlive that.
            zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
            i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
            if (i >= 0 && e.stored) zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
        }
        EXPECT_GE(i, 0) << e.name << ": " << zip_strerror(z);
        if (i >= 0 && e.unix_mode) {
            // Unix modes sit in the upper 16 bits of the attributes: 0100644 is 0x81A4 and becomes
            // 0x81A40000.
            zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16);
        }
    }
    EXPECT_EQ(zip_close(z), 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    fs::remove(file);
    return ss.str();
}

void patch_all(std::string& bytes, std::string_view from, std::string_view to) {
    ASSERT_EQ(from.size(), to.size());
    std::size_t at = 0;
    int found = 0;
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        // Stepping past the replacement keeps a `to` that contains `from` from being matched
        // again.
        at += to.size();
        ++found;
    }
    // Without a hit the archive would stay valid, and the test would check something else.
    ASSERT_GT(found, 0) << from;
}

namespace {

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    // Zip fields are little-endian, so 16 is written as 10 00 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::size_t find_nth(const std::string& b, std::string_view sig, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 0;; ++i) {
        at = b.find(sig, at);
        if (at == std::string::npos || i == n) return at;
        // Moving on by one byte keeps the next search from returning the same hit.
        ++at;
    }
}

}  // namespace

void patch_declared_size(std::string& bytes, std::size_t index, std::uint32_t size) {
    const std::size_t local = find_nth(bytes, std::string_view("PK\3\4", 4), index);
    const std::size_t central = find_nth(bytes, std::string_view("PK\1\2", 4), index);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // These are the offsets of the uncompressed size in the two zip headers. Both get the same
    // value, so the headers agree and just the data contradicts them.
    put32(bytes, local + 22, size);
    put32(bytes, central + 24, size);
}

nlohmann::json manifest(std::string id, nlohmann::json connectors) {
    return {{"id", id}, {"name", id + " plug-in"}, {"version", "1.0"}, {"connectors", connectors}};
}

nlohmann::json stdio_connector(std::string name, std::vector<std::string> args,
                               std::vector<std::string> env_keys) {
    return {{"name", name},
            {"transport",
             {{"stdio", {{"command", "search-server"}, {"args", args}, {"envKeys", env_keys}}}}}};
}

nlohmann::json http_connector(std::string name, std::string url) {
    return {{"name", name}, {"transport", {{"http", {{"url", url}, {"headerName", "X-Token"}}}}}};
}

std::string plugin_zip(const nlohmann::json& m, std::vector<ZipEntry> files, std::string top) {
    std::vector<ZipEntry> entries;
    const std::string prefix = top.empty() ? "" : top + "/";
    entries.push_back(ZipEntry{prefix + "plugin.json", m.dump()});
    for (auto& f : files) {
        // `files` was taken by value, so the caller's names keep their old form.
        f.name = prefix + f.name;
        entries.push_back(std::move(f));
    }
    return make_zip(entries);
}

}  // namespace vellumora::plugins::testing
