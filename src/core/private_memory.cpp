/*
 * Marks the calling process as not dumpable through one prctl call.
 */
#include "core/private_memory.hpp"

#include <sys/prctl.h>

namespace vellumora {

bool keep_memory_private() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

}  // namespace vellumora
