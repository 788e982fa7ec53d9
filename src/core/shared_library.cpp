/*
 * Wraps dlopen and dlsym: open produces the handle in which address later looks names up, and both
 * report failure through Result.
 */
#include "core/shared_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace vellumora {

Result<SharedLibrary> SharedLibrary::open(const std::string& file) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror forgets its message once read, so it is called a single time and the pointer
        // kept.
        const char* reason = ::dlerror();
        return fail(fmt::format("cannot load {}: {}", file, reason ? reason : "unknown error"));
    }
    return SharedLibrary(file, handle);
}

Result<void*> SharedLibrary::address(const char* name) const {
    ::dlerror();
    void* at = ::dlsym(handle, name);
    if (!at) return fail(fmt::format("{} has no {}", file, name));
    return at;
}

}  // namespace vellumora
