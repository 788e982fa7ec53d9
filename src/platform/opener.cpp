#include "platform/opener.hpp"

#include "core/process.hpp"

namespace vellumora::platform {

Result<void> XdgOpener::open(const std::string& target) { return spawn_detached("xdg-open", {target}); }

}  // namespace vellumora::platform
