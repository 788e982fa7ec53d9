#pragma once
// Gives a test its own HOME and XDG folders, so nothing touches the real user folders.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vellumora::testing {

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> old;
};

// Sets the time zone (TZ) for the life of the object; the C library reads it again on both ends.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<ScopedEnv> env;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

// HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and XDG_STATE_HOME below a temporary folder.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] std::filesystem::path home() const { return dir->path() / "home"; }
    [[nodiscard]] std::filesystem::path data_dir() const;  // the program's data folder
    [[nodiscard]] std::filesystem::path log_file() const;  // the program's log file

    std::unique_ptr<TempDir> dir;
    std::vector<std::unique_ptr<ScopedEnv>> envs;
};

// Reads a whole file ("" when missing).
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace vellumora::testing
