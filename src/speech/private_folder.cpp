/*
 * Makes a uniquely named folder and ties its removal to one owning object; an empty path means the
 * object owns nothing.
 */
#include "speech/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace vellumora::speech {

Result<PrivateFolder> PrivateFolder::create(std::string_view purpose) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("cannot make a private temporary folder: " + ec.message());
    // mkdtemp makes the folder with mode 0700.
    std::string pattern = (base / ("vellumora-" + std::string(purpose) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern then holds the real
    // path.
    if (!::mkdtemp(pattern.data())) {
        return fail(std::string("cannot make a private temporary folder: ") + std::strerror(errno));
    }
    return PrivateFolder(std::move(pattern));
}

// The source is left empty, or its destructor would delete the folder under the new owner.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : dir(std::exchange(other.dir, {})) {}

PrivateFolder::~PrivateFolder() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace vellumora::speech
