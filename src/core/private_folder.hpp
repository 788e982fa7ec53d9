#pragma once
// A folder under the system's temporary folder that only this user can enter (mode 0700), with a
// name nobody can guess or create first, removed with everything in it when the object goes.
// Recordings of the learner's voice and the files cut from a library item pass through one per
// run, so two runs never share a file and no other user reads them. Safe from any thread.
//
// While the object lives, its folder holds a marker file (kInUseMarker) under a lock of this
// process; the system drops the lock when the process ends, however it ends. A folder whose
// marker nobody holds was left by a process that was killed: remove_abandoned_private_folders
// clears those at the next start, without touching a folder another process still uses.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora {

inline constexpr std::string_view kPrivateFolderPrefix = "vellumora-";
inline constexpr std::string_view kInUseMarker = ".in-use";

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
    PrivateFolder(std::filesystem::path p, int lock) : dir(std::move(p)), lock(lock) {}
    std::filesystem::path dir;
    int lock = -1;  // the marker, open and locked
};

// Removes, from the temporary folder, this user's private folders whose marker no process holds.
// Folders without a marker (made by anything else) are left alone. The number removed.
std::size_t remove_abandoned_private_folders();

}  // namespace vellumora
