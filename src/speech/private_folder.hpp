#pragma once
// A folder under the system's temporary folder that only this user can enter (mode 0700), with a
// name nobody can guess or create first, removed with everything in it when the object goes.
// Recordings of the learner's voice and the files cut from a library item pass through one per
// run, so two runs never share a file and no other user reads them. Safe from any thread.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::speech {

class PrivateFolder {
  public:
    // "vellumora-{purpose}-XXXXXX" in the temporary folder. Fails with "cannot make a private
    // temporary folder: {why}".
    [[nodiscard]] static Result<PrivateFolder> create(std::string_view purpose);
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return dir; }

  private:
    explicit PrivateFolder(std::filesystem::path p) : dir(std::move(p)) {}
    std::filesystem::path dir;
};

}  // namespace vellumora::speech
