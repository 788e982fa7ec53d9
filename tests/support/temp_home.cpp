/*
 * Gives a test its own environment and folders and undoes both afterwards. SetUp makes the
 * temporary folder first, since the home and log paths derive from it, then points the variables
 * into it through ScopedEnv guards. TearDown resets the log and the variables before it deletes
 * the folder.
 */
#include "support/temp_home.hpp"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/logging.hpp"

namespace vellumora::testing {

ScopedEnv::ScopedEnv(const std::string& n, const std::optional<std::string>& value) : name(n) {
    // Copied at once, because the setenv below may invalidate the pointer from getenv. An unset
    // variable leaves old without a value, which differs from one set to an empty string.
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// The guard sits in an optional so that the destructor can restore TZ before tzset; a plain member
// would be restored only after the destructor's body.
ScopedTz::ScopedTz(const char* tz) {
    env.emplace("TZ", tz);
    ::tzset();
}

ScopedTz::~ScopedTz() {
    // The old zone first, then the C library reads it again.
    env.reset();
    ::tzset();
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("vellumora-test-" + std::to_string(rd()));
        std::error_code ec;
        // Returns false for a folder that already exists, so another run's folder is not taken
        // over and a new number is drawn.
        if (std::filesystem::create_directory(candidate, ec)) {
            root = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(root, ec);
}

void TempHomeTest::SetUp() {
    dir = std::make_unique<TempDir>();
    auto h = home();
    std::filesystem::create_directories(h);
    envs.push_back(std::make_unique<ScopedEnv>("HOME", h.string()));
    envs.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (h / ".local/share").string()));
    envs.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (h / ".cache").string()));
    envs.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (h / ".config").string()));
    envs.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", (h / ".local/state").string()));
    envs.push_back(std::make_unique<ScopedEnv>("USERPROFILE", std::nullopt));
}

void TempHomeTest::TearDown() {
    // A test that pointed the log at its home's file (or away from standard error) hands the next
    // test of this process the log it starts with: records on standard error.
    logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = log_file().parent_path()});
    envs.clear();
    dir.reset();
}

std::filesystem::path TempHomeTest::data_dir() const {
    // Must agree with XDG_DATA_HOME as SetUp sets it.
    return home() / ".local/share/com.vellumora.player";
}

std::filesystem::path TempHomeTest::log_file() const {
    return data_dir() / "logs" / "vellumora.log";
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

}  // namespace vellumora::testing
