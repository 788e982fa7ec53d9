#pragma once
// The program's self-update: the manifest check, the download of the new program file, its
// signature check and the replacement of the installed file.
//
// The manifest address and the public key that releases are signed with are build settings,
// compiled in; the learner's settings never point the updater anywhere. Development and test
// builds may override both from the environment, so tests can run a local update service.
//
// A downloaded file is never executable and never at the program's path before its signature
// verified under the built-in key (a minisign signature: Ed25519 over the file, or over its
// BLAKE2b-512 hash in the prehashed form, plus the global signature over the trusted comment).
// A manifest whose version is not newer than the running one is no update, so an old signed
// release can never be installed over a newer one.
//
// Every call blocks (network and disk) and is safe from any thread; callers run it off the
// window's thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"

namespace vellumora::host {

// The platform key of this build's entry in the manifest's "platforms".
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdaterSettings {
    std::string endpoint;  // the manifest's address; empty: updates are off
    std::string pubkey;    // Base64 of the two-line minisign public-key file; empty: off
    // False only in development and test builds, which may use a loopback http service.
    bool https_only = true;
};

// The compiled-in settings (the build's VELLUMORA_UPDATER_ENDPOINT and VELLUMORA_UPDATER_PUBKEY),
// in development and test builds overridden by the environment variables of the same names.
[[nodiscard]] UpdaterSettings built_in_updater_settings();

// ---- versions

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// "1.2.3", "v1.2.3", "1.2.3-beta.2+build5"; nullopt for anything else.
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);
// Semantic-version precedence (the build part is ignored): negative, zero or positive.
[[nodiscard]] int compare_semver(const SemVer& a, const SemVer& b);

// ---- signatures

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// The key from the Base64 text of a minisign public-key file (a comment line, then the key
// line), or from the key line alone.
[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view base64_key_file);

// Checks `signature` (the Base64 text of a minisign signature file, as the manifest carries it)
// for the file at `payload` under `key`. Fails naming what did not match.
[[nodiscard]] Result<void> verify_minisign_file(const MinisignKey& key,
                                                std::string_view signature,
                                                const std::filesystem::path& payload);

// ---- check and install

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// What the download reports as it goes: the total when the server gave one, then the bytes of
// each piece written, then the end of the download (before the signature check).
struct InstallProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// Limits on what an update service can make the program do.
inline constexpr std::size_t kMaxManifestBytes = 64u << 10;
inline constexpr std::uint64_t kMaxUpdateBytes = 1ull << 30;

class Updater {
  public:
    Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path program);

    // The offer of the manifest when its version is newer than the running one, else nullopt;
    // nullopt without any request when updates are off. Remembers the offer for install().
    [[nodiscard]] Result<std::optional<UpdateOffer>> check();

    // Downloads the update the last check found next to the program, verifies it and renames it
    // over the program file. Any failure removes the download and leaves the program as it was.
    // A second call while one runs fails at once.
    [[nodiscard]] Result<void> install(const InstallProgress& progress);

    // Ends a running check or download (at exit); later calls fail.
    void abort();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

// The program file this process was started from, read once at the first call (call it at
// start): after an update replaced the file, the kernel's own link names the old, deleted one.
[[nodiscard]] const std::filesystem::path& running_program_path();

// Replaces this process with the program file at `program`, with `argv`. Answers only when that
// fails, with the system's error.
[[nodiscard]] Error exec_program(const std::filesystem::path& program, char** argv);

}  // namespace vellumora::host
