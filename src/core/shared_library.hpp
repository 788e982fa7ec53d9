#pragma once
// Libraries the program needs only for some features (the sound devices, the tray, HTTP, the PDF
// reader's module) are opened at their first use rather than when the program starts: each one
// linked in is mapped and relocated, with everything it brings, before the window can appear. An
// opened library stays open for the life of the process.

#include <string>

#include "core/result.hpp"

namespace vellumora {

class SharedLibrary {
  public:
    // Opens `file` (a file name the dynamic loader looks up, such as "libportaudio.so.2", or a
    // path) with every symbol bound now; "cannot load {file}: {reason}" when it cannot be.
    [[nodiscard]] static Result<SharedLibrary> open(const std::string& file);

    // Sets `entry` to the library's function `name`; "{file} has no {name}" when it lacks it.
    template <class F>
    [[nodiscard]] Result<void> bind(const char* name, F*& entry) const {
        entry = reinterpret_cast<F*>(TRY(address(name)));
        return {};
    }

  private:
    SharedLibrary(std::string file, void* handle) : file(std::move(file)), handle(handle) {}
    [[nodiscard]] Result<void*> address(const char* name) const;

    std::string file;
    void* handle = nullptr;
};

}  // namespace vellumora
