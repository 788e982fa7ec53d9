/*
 * Finds, downloads, verifies and installs a newer version of the program, and can then run it in
 * place of the current process. check() fetches a JSON manifest, compares its version with the
 * running one and keeps the resulting offer in the shared state; install() works from that offer,
 * so a check must have found one first. The download goes to a pending file that replaces the
 * program only after its minisign signature has verified against the configured key. abort()
 * raises one signal that both transfers watch.
 */
#include "host/updater.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"

#ifndef VELLUMORA_UPDATER_ENDPOINT
#define VELLUMORA_UPDATER_ENDPOINT ""
#endif
#ifndef VELLUMORA_UPDATER_PUBKEY
#define VELLUMORA_UPDATER_PUBKEY ""
#endif

namespace vellumora::host {

namespace {

constexpr std::string_view kUpdaterEndpointVar = "VELLUMORA_UPDATER_ENDPOINT";
constexpr std::string_view kUpdaterPubkeyVar = "VELLUMORA_UPDATER_PUBKEY";

// How long a quiet update service may hold a check or a download.
constexpr HttpTimeouts kManifestTimeouts{std::chrono::seconds(30), std::chrono::seconds(60),
                                         std::chrono::milliseconds(0)};
constexpr HttpTimeouts kDownloadTimeouts{std::chrono::seconds(30), std::chrono::milliseconds(0),
                                         std::chrono::seconds(60)};
// Progress is reported in pieces of at least this size (and at the end), not per network read.
constexpr std::uint64_t kProgressStep = 256u << 10;

// An unset variable and an empty one both give an empty string, so neither overrides a built-in
// setting.
std::string env_text(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
}

// True only for a non-empty run of ASCII digits. No value is computed, so digits of any length
// pass; compare_semver relies on that for long pre-release numbers.
bool numeric(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Strict decimal reading, used for version parts and for the Content-Length header: "0" is
// accepted, while "01", "+1", an empty text and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece;
// callers depend on this to reject malformed versions. The pieces are views into the caller's
// text, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// The lines of a minisign file (each ended by a line feed; a missing last one is tolerated, and
// so are carriage returns before it).
std::vector<std::string_view> file_lines(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    // A final line feed leaves one empty piece behind, and just that one is dropped: "a\n" gives
    // one line, "a\n\n" gives two. An empty text gives no lines at all.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& l : lines) {
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    }
    return lines;
}

// `signature` must point to 64 bytes; the callers check the size beforehand. A failure inside the
// library also counts as not verified.
bool verify_ed25519(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* signature,
                    const unsigned char* message, std::size_t length) {
    EVP_PKEY* pkey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing and takes the message in
    // a single call.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature, 64, message, length) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// A file mapped for reading; an empty file maps to an empty view.
class MappedFile {
  public:
    static Result<MappedFile> open(const std::filesystem::path& path) {
        MappedFile m;
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so
        // only the file itself is read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(fmt::format("cannot read {}: not a regular file", path.string()));
        }
        m.size = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file keeps a null `data` and callers must be
        // ready for it.
        if (m.size > 0) {
            void* p = ::mmap(nullptr, m.size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
            }
            m.data = static_cast<const unsigned char*>(p);
        }
        ::close(fd);
        return m;
    }
    MappedFile() = default;
    // The source is left empty, so the mapping has one owner and is unmapped once.
    MappedFile(MappedFile&& o) noexcept
        : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (data) ::munmap(const_cast<unsigned char*>(data), size);
    }
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Three outcomes: an error for a manifest that cannot be used, an empty optional when it offers
// nothing newer, and otherwise a complete offer. The version is judged before the platform entry,
// so a manifest for the running version succeeds even without an entry for this platform.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view text,
                                                 const SemVer& current) {
    auto parsed = parse_strict(text);
    if (!parsed) return fail("updater: the update manifest is not valid JSON");
    const Json& m = *parsed;
    // A missing member and one that is not a string are treated alike. For "notes" and "pub_date"
    // that means empty text; for the version, the address and the signature it means an error.
    auto text_of = [&m](const Json& object, const char* key) -> std::optional<std::string> {
        (void)m;
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (!m.is_object()) return fail("updater: the update manifest is not an object");
    auto version_text = text_of(m, "version");
    if (!version_text) return fail("updater: the update manifest has no version");
    auto version = parse_semver(*version_text);
    if (!version) return fail("updater: the update manifest's version is not a version: " + *version_text);
    // Not newer: no update, whatever else the manifest holds.
    if (compare_semver(*version, current) <= 0) return std::optional<UpdateOffer>{};
    auto platforms = m.find("platforms");
    if (platforms == m.end() || !platforms->is_object())
        return fail("updater: the update manifest has no platforms");
    auto entry = platforms->find(std::string(kUpdatePlatform));
    if (entry == platforms->end() || !entry->is_object())
        return fail(fmt::format("updater: the update manifest has no {} entry", kUpdatePlatform));
    UpdateOffer offer;
    offer.version = *version_text;
    offer.notes = text_of(m, "notes").value_or("");
    offer.pub_date = text_of(m, "pub_date").value_or("");
    auto url = text_of(*entry, "url");
    auto signature = text_of(*entry, "signature");
    if (!url || url->empty()) return fail("updater: the update has no download address");
    if (!signature || signature->empty()) return fail("updater: the update has no signature");
    offer.url = *url;
    offer.signature = *signature;
    return std::optional<UpdateOffer>(std::move(offer));
}

// The comparison is case-sensitive, so the scheme must be in lower case. Plain http passes only
// when `https_only` is off.
Result<void> check_scheme(std::string_view url, bool https_only) {
    if (url.starts_with("https://")) return {};
    if (!https_only && url.starts_with("http://")) return {};
    return fail(fmt::format("updater: refusing an address that is not https: {}", url));
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
    UpdaterSettings s{VELLUMORA_UPDATER_ENDPOINT, VELLUMORA_UPDATER_PUBKEY, true};
#ifdef VELLUMORA_DEVELOPMENT
    // Only a development build reads the environment. There each variable replaces its built-in
    // value on its own, and plain http is allowed as well, so a local server can be used.
    if (auto e = env_text(kUpdaterEndpointVar); !e.empty()) s.endpoint = e;
    if (auto k = env_text(kUpdaterPubkeyVar); !k.empty()) s.pubkey = k;
    s.https_only = false;
#else
    (void)kUpdaterEndpointVar;
    (void)kUpdaterPubkeyVar;
#endif
    return s;
}

// Example: "v1.4.0-rc.1+7" loses its "v", then the build part "7", then gives the pre-release
// "rc.1" and leaves "1.4.0" for the three numbers.
std::optional<SemVer> parse_semver(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // The build part is cut off before the dash is looked for, because it may contain dashes
    // itself: "1.2.3+a-b" is a release, not a pre-release. It must not be empty but is otherwise
    // dropped, so it plays no part in comparisons.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = text.substr(plus + 1);
        if (build.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // The first dash ends the core version; later ones belong to the pre-release, so "1.0.0-a-b"
    // has the single identifier "a-b".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer v;
    auto major = read_number(core[0]);
    auto minor = read_number(core[1]);
    auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "abcdefghijklmnopqrstuvwxyz-") !=
                                  std::string_view::npos)
                return std::nullopt;
            // compare_semver orders numeric identifiers by their length first, which only works
            // when leading zeros are refused here.
            if (numeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    return v;
}

// Returns -1, 0 or 1 as `a` is older than, equal to or newer than `b`. Both should come from
// parse_semver. Example: 1.0.0-rc.2 is older than 1.0.0-rc.10, since "rc" is equal on both sides
// and "2" is shorter than "10"; plain text order would give the opposite.
int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() ? (b.pre.empty() ? 0 : 1) : -1;
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const bool an = numeric(a.pre[i]);
        const bool bn = numeric(b.pre[i]);
        if (an && bn) {
            // Numbers compare by value: longer means larger, as they carry no leading zeros.
            if (a.pre[i].size() != b.pre[i].size()) return a.pre[i].size() < b.pre[i].size() ? -1 : 1;
            if (int c = a.pre[i].compare(b.pre[i])) return c < 0 ? -1 : 1;
        } else if (an != bn) {
            // A numeric identifier ranks below one with letters or dashes, so 1.0.0-1 is older
            // than 1.0.0-alpha.
            return an ? -1 : 1;
        } else if (int c = a.pre[i].compare(b.pre[i])) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the longer list is newer: 1.0.0-rc is older than
    // 1.0.0-rc.1.
    return cmp(a.pre.size(), b.pre.size());
}

// There are two layers of Base64: the setting encodes a whole key file, and the last line of that
// file encodes the key. The file may have a comment line before the key or hold the key line
// alone.
Result<MinisignKey> parse_minisign_key(std::string_view base64_key_file) {
    auto file = base64_decode(base64_key_file);
    if (!file) return fail("updater: the public key is not valid Base64");
    const auto lines = file_lines(*file);
    if (lines.empty() || lines.size() > 2) return fail("updater: the public key is malformed");
    auto raw = base64_decode(lines.back());
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key. This size
    // check is what keeps the fixed-size copies below within bounds.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return fail("updater: the public key is malformed");
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

// The decoded signature file must have four lines: a comment that is not looked at, the signature
// of the payload, the trusted comment, and a signature covering the previous two. Both signatures
// must verify with the same key, or the payload is refused.
Result<void> verify_minisign_file(const MinisignKey& key, std::string_view signature,
                                  const std::filesystem::path& payload) {
    auto file = base64_decode(signature);
    if (!file) return fail("updater: the signature is not valid Base64");
    const auto lines = file_lines(*file);
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() != 4 || !lines[2].starts_with(kTrusted))
        return fail("updater: the signature is malformed");
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the last
    // line is a bare 64-byte signature. The reads at offsets 2 and 10 below depend on these sizes.
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return fail("updater: the signature is malformed");
    const std::string_view algorithm(sig->data(), 2);
    if (algorithm != "Ed" && algorithm != "ED") return fail("updater: the signature is malformed");
    // The key id is only a label: comparing it gives a clearer message for a wrong key, while the
    // decision rests on the signature checks below.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return fail("updater: the update was signed with another key");
    const auto* signature_bytes = reinterpret_cast<const std::uint8_t*>(sig->data() + 10);

    auto mapped = TRY(MappedFile::open(payload));
    bool ok = false;
    if (algorithm == "ED") {
        // The prehashed form signs the file's BLAKE2b-512 hash.
        std::array<unsigned char, 64> digest{};
        unsigned int length = 0;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // A failed hash leaves `ok` false, so the update is refused just as for a bad signature.
        const bool hashed = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1 &&
                            EVP_DigestUpdate(ctx, mapped.data, mapped.size) == 1 &&
                            EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == 64;
        EVP_MD_CTX_free(ctx);
        ok = hashed && verify_ed25519(key.public_key, signature_bytes, digest.data(), digest.size());
    } else {
        // Gives an empty payload a valid address to go with its length of zero, since its mapping
        // has a null pointer.
        static const unsigned char kEmpty = 0;
        ok = verify_ed25519(key.public_key, signature_bytes, mapped.data ? mapped.data : &kEmpty,
                            mapped.size);
    }
    if (!ok) return fail("updater: the update's signature does not verify");

    // The trusted comment is signed together with the signature, so it cannot be swapped.
    std::string signed_comment(sig->data() + 10, 64);
    // The signed message is the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix. Including the prefix would make every check fail.
    signed_comment.append(lines[2].substr(kTrusted.size()));
    if (!verify_ed25519(key.public_key, reinterpret_cast<const std::uint8_t*>(global->data()),
                        reinterpret_cast<const unsigned char*>(signed_comment.data()),
                        signed_comment.size()))
        return fail("updater: the signature's trusted comment does not verify");
    return {};
}

// The state that check(), install() and abort() have in common. Past the constructor only the
// offer, the flag and the signal change, so the remaining members are read without the lock.
struct Updater::Shared {
    UpdaterSettings settings;
    std::string current_version;
    std::filesystem::path program;
    std::shared_ptr<AbortSignal> signal = std::make_shared<AbortSignal>();
    std::mutex lock;  // guards offer
    std::optional<UpdateOffer> offer;
    std::atomic<bool> installing{false};
};

Updater::Updater(UpdaterSettings settings, std::string current_version,
                 std::filesystem::path program)
    : shared(std::make_shared<Shared>()) {
    shared->settings = std::move(settings);
    shared->current_version = std::move(current_version);
    shared->program = std::move(program);
}

// Nothing here lowers the signal again, so once it is raised each later check that has an address
// and a key fails at once.
void Updater::abort() { shared->signal->raise(); }

Result<std::optional<UpdateOffer>> Updater::check() {
    const UpdaterSettings& s = shared->settings;
    // Without an address or a key to check against there is nothing to ask for.
    if (s.endpoint.empty() || s.pubkey.empty()) return std::optional<UpdateOffer>{};
    if (shared->signal->raised()) return fail("updater: the program is ending");
    TRY(check_scheme(s.endpoint, s.https_only));
    auto current = parse_semver(shared->current_version);
    if (!current) return fail("updater: the running version is not a version: " + shared->current_version);

    HttpRequest request;
    request.url = s.endpoint;
    request.headers = {"Accept: application/json"};
    request.timeouts = kManifestTimeouts;
    request.signal = shared->signal;
    request.max_body_bytes = kMaxManifestBytes;
    auto reply = http_send(request);
    if (!reply) return fail("updater: fetching the update manifest failed: " + reply.error().text());
    // A reply can arrive with its body cut short. That is reported as an error here, before the
    // incomplete text could be parsed as a manifest.
    if (reply->body_error) return fail("updater: fetching the update manifest failed: " + *reply->body_error);
    if (!reply->success())
        return fail(fmt::format("updater: the update service answered {} {}", reply->status,
                                status_reason(reply->status)));
    auto offer = TRY(read_manifest(reply->body, *current));
    // An offer with a refused address fails the check before it is stored, so install() does not
    // get to see it.
    if (offer) TRY(check_scheme(offer->url, s.https_only));
    std::scoped_lock guard(shared->lock);
    // The result is stored even when it is empty, so a check that finds nothing newer withdraws an
    // earlier offer. A check that fails returns before this point and leaves the earlier offer in
    // place.
    shared->offer = offer;
    return offer;
}

Result<void> Updater::install(const InstallProgress& progress) {
    // The exchange lets one caller in. A second one returns before `done` exists, so it cannot
    // clear the flag of the installation that is running.
    if (shared->installing.exchange(true)) return fail("updater: an update is already being installed");
    // Clears the flag on every way out of the function, so a failed installation can be tried
    // again.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{shared->installing};

    std::optional<UpdateOffer> offer;
    {
        std::scoped_lock guard(shared->lock);
        // Works on a copy, so a check running meanwhile may replace the stored offer without
        // changing the address or signature in use here, and the lock is not held during the
        // download.
        offer = shared->offer;
    }
    if (!offer) return fail("updater: there is no update to install");
    // The key is parsed before anything is fetched: an unusable key fails here and not after a
    // long download.
    auto key = TRY(parse_minisign_key(shared->settings.pubkey));
    TRY(check_scheme(offer->url, shared->settings.https_only));

    // The download is private to this user and not executable until it verified.
    auto pending = TRY(PendingFile::create(shared->program, std::filesystem::perms(0600)));
    std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
    if (!out) return fail("updater: cannot write the download: " + pending.path().string());

    std::uint64_t written = 0;
    std::uint64_t unreported = 0;
    std::string write_error;
    HttpRequest request;
    request.url = offer->url;
    request.timeouts = kDownloadTimeouts;
    request.signal = shared->signal;
    request.max_body_bytes = static_cast<std::size_t>(kMaxUpdateBytes);
    request.on_headers = [&](int status, const auto& headers) {
        // An error status is let through without announcing a start; it is reported after the
        // transfer, where the status is checked.
        if (status < 200 || status > 299) return true;
        std::optional<std::uint64_t> length;
        for (const auto& [name, value] : headers) {
            if (name == "content-length") length = read_number(value);
        }
        // Refuses an announced size over the limit before any of the body is written. A missing or
        // unreadable length passes, and `started` then receives no size.
        if (length && *length > kMaxUpdateBytes) {
            write_error = "updater: the update is larger than 1 GiB";
            return false;
        }
        if (progress.started) progress.started(length);
        return true;
    };
    request.on_body = [&](std::string_view piece) {
        // The running total is checked as well, because the announced length may be absent or
        // wrong. The check comes before the write, so the file does not grow past the limit.
        if (written + piece.size() > kMaxUpdateBytes) {
            write_error = "updater: the update is larger than 1 GiB";
            return false;
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out) {
            write_error = "updater: cannot write the download: " + pending.path().string();
            return false;
        }
        written += piece.size();
        unreported += piece.size();
        // The callback receives the bytes added since its last call, not the total. Pieces of 200
        // KiB and 100 KiB give one report of 300 KiB, as the first alone is below the 256 KiB
        // step.
        if (unreported >= kProgressStep) {
            if (progress.progress) progress.progress(unreported);
            unreported = 0;
        }
        return true;
    };
    auto reply = http_send(request);
    // Looked at first because a callback that returned false also ends the transfer; the reason
    // noted there says more than the general download error would.
    if (!write_error.empty()) return fail(write_error);
    if (!reply) return fail("updater: downloading the update failed: " + reply.error().text());
    if (!reply->success())
        return fail(fmt::format("updater: the update download answered {} {}", reply->status,
                                status_reason(reply->status)));
    if (reply->aborted) return fail("updater: the download was stopped");
    if (reply->body_error) return fail("updater: downloading the update failed: " + *reply->body_error);
    // Reports the remainder below the step size, so the reported pieces add up to the whole
    // download.
    if (unreported > 0 && progress.progress) progress.progress(unreported);
    // Closing writes out what the stream still buffers, so a full disk may show only now. It must
    // come before the verification, which reads the file through its path and needs all of it.
    out.close();
    if (!out) return fail("updater: cannot write the download: " + pending.path().string());
    // Means that the download is complete, not that it is installed: verification and replacement
    // follow and can still fail.
    if (progress.finished) progress.finished();

    // Must stay ahead of the two steps below: up to here the file is neither executable nor in the
    // program's place, and a failure returns with the installed program unchanged.
    TRY(verify_minisign_file(key, offer->signature, pending.path()));
    std::error_code ec;
    std::filesystem::permissions(pending.path(), std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return fail("updater: cannot make the update executable: " + ec.message());
    if (auto r = pending.publish(Durability::Synced); !r)
        return fail("updater: cannot replace the program: " + r.error().text());
    logging::info("updater", "installed version {}", offer->version);
    return {};
}

// The link is read once and the answer kept, because Linux appends " (deleted)" to it when the
// running file has been replaced. The first call therefore has to come before an update is
// installed. The path is empty if the link cannot be read.
const std::filesystem::path& running_program_path() {
    static const std::filesystem::path program = [] {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : p;
    }();
    return program;
}

// Returns only on failure: a successful execv replaces the process image, so no destructors or
// exit handlers run and anything that must be saved or stopped has to be done before. `argv` must
// end with a null pointer.
Error exec_program(const std::filesystem::path& program, char** argv) {
    ::execv(program.c_str(), argv);
    return Error(fmt::format("restart failed: {}", std::strerror(errno)));
}

}  // namespace vellumora::host
