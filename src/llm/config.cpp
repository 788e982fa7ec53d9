#include "llm/config.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "core/paths.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

std::mutex& models_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<fs::path>& stored_models_dir() {
    static std::optional<fs::path> dir;
    return dir;
}

}  // namespace

fs::path config_dir() {
    const fs::path dir = fs::path(home_dir()) / ".config" / "vellumora";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

void set_models_dir(const fs::path& folder) {
    std::scoped_lock guard(models_lock());
    if (!stored_models_dir()) stored_models_dir() = folder;
}

fs::path models_dir() {
    {
        std::scoped_lock guard(models_lock());
        if (stored_models_dir()) return *stored_models_dir();
    }
    return fs::path(home_dir()) / "models";
}

void reset_models_dir_for_tests() {
    std::scoped_lock guard(models_lock());
    stored_models_dir().reset();
}

}  // namespace vellumora::llm
