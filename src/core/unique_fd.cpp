/*
 * Closes an owned descriptor when it is replaced; a move empties its source before the target's
 * old descriptor goes.
 */
#include "core/unique_fd.hpp"

#include <unistd.h>

#include <utility>

namespace vellumora {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() { return std::exchange(fd, -1); }

void UniqueFd::reset(int new_fd) {
    // Resetting to the descriptor already held keeps it open.
    if (fd >= 0 && fd != new_fd) ::close(fd);
    fd = new_fd;
}

}  // namespace vellumora
