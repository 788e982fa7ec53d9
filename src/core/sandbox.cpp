#include "core/sandbox.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/unique_fd.hpp"

#ifndef SECBIT_NOROOT
#define SECBIT_NOROOT (1 << 0)
#define SECBIT_NOROOT_LOCKED (1 << 1)
#define SECBIT_NO_SETUID_FIXUP (1 << 2)
#define SECBIT_NO_SETUID_FIXUP_LOCKED (1 << 3)
#define SECBIT_KEEP_CAPS_LOCKED (1 << 5)
#define SECBIT_NO_CAP_AMBIENT_RAISE (1 << 6)
#define SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED (1 << 7)
#endif

namespace vellumora::sandbox {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_text(std::string& out, const std::string& text) {
    out.append(text.c_str(), text.size() + 1);
}

void put_list(std::string& out, const std::vector<std::string>& items) {
    put_u32(out, static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) put_text(out, item);
}

bool take_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < sizeof v) return false;
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return true;
}

bool take_text(std::string_view& in, std::string& text) {
    const std::size_t end = in.find('\0');
    if (end == std::string_view::npos) return false;
    text.assign(in.substr(0, end));
    in.remove_prefix(end + 1);
    return true;
}

bool take_list(std::string_view& in, std::vector<std::string>& items) {
    std::uint32_t count = 0;
    if (!take_u32(in, count) || count > in.size()) return false;
    items.resize(count);
    for (auto& item : items) {
        if (!take_text(in, item)) return false;
    }
    return true;
}

Fault fault(const char* step) { return Fault{step, errno}; }
Fault fault(const char* step, const std::string& place) {
    return Fault{step, errno, place.c_str()};
}

// Whether a stat of a hidden path failed in a way that leaves it unreachable by that name to the
// child too: it does not exist, a link on the way loops, or a folder on the way may not be
// searched by this user (the init, with every capability of the namespace, could not, so the
// child cannot either, and nothing on the way can be changed from inside, read-only as it is).
bool unreachable_by_name(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES;
}

bool write_text(const char* path, const char* text) {
    UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    const std::size_t size = std::strlen(text);
    return ::write(fd.get(), text, size) == static_cast<ssize_t>(size);
}

// mkdir -p of an absolute path; folders that exist are fine.
bool make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

// A mount point for a file: an empty file made where none is (on a scratch folder or /dev).
bool make_file(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash > 0 && !make_folders(path.substr(0, slash))) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

bool set_attributes(int fd, const char* path, unsigned flags, std::uint64_t set) {
    mount_attr attr{};
    attr.attr_set = set;
    return ::mount_setattr(fd, path, flags, &attr, sizeof attr) == 0;
}

constexpr std::uint64_t kLocked = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;

// A detached copy of the tree at `path` (and of what is mounted below it when `recursive`),
// taken before something is mounted over it; -1 with errno when there is none.
int clone_tree(int dirfd, const char* path, bool recursive) {
    unsigned flags = OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC;
    if (recursive) flags |= AT_RECURSIVE;
    if (path[0] == '\0') flags |= AT_EMPTY_PATH;
    return ::open_tree(dirfd, path, flags);
}

bool attach(int tree, const std::string& target) {
    return ::move_mount(tree, "", AT_FDCWD, target.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
}

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The working folder opened by name inside, refused unless it is the folder checked outside.
Fault open_working(const std::string& path, int cwd_fd, int& working) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fault("working folder");
    if (!same_file(fd.get(), cwd_fd)) return Fault{"working folder", ESTALE};
    working = fd.release();
    return {};
}

// The devices a command uses, from the outer /dev, and the rest made anew: a private shm, a pts
// instance of its own, the usual links.
Fault make_dev(const int (&devices)[6], const char* const (&names)[6]) {
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) {
        return fault("/dev");
    }
    for (std::size_t i = 0; i < 6; ++i) {
        if (devices[i] < 0) continue;
        const std::string target = std::string("/dev/") + names[i];
        if (!make_file(target) || !attach(devices[i], target)) return fault("/dev");
    }
    const char* const links[][2] = {{"/proc/self/fd", "/dev/fd"},
                                    {"/proc/self/fd/0", "/dev/stdin"},
                                    {"/proc/self/fd/1", "/dev/stdout"},
                                    {"/proc/self/fd/2", "/dev/stderr"},
                                    {"pts/ptmx", "/dev/ptmx"}};
    for (const auto& link : links) {
        if (::symlink(link[0], link[1]) != 0) return fault("/dev");
    }
    if (::mkdir("/dev/shm", 01777) != 0 || ::mkdir("/dev/pts", 0755) != 0 ||
        ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        return fault("/dev");
    }
    if (::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                "newinstance,ptmxmode=0666,mode=0620") != 0) {
        return fault("/dev/pts");
    }
    if (!set_attributes(AT_FDCWD, "/dev", 0, MOUNT_ATTR_RDONLY)) return fault("/dev");
    return {};
}

// The namespace's own /proc, its kernel settings and the like read-only (as root, writing them
// needs no capability for some).
Fault make_proc() {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        return fault("/proc");
    }
    for (const char* path : {"/proc/sys", "/proc/sysrq-trigger", "/proc/irq", "/proc/bus"}) {
        UniqueFd tree(clone_tree(AT_FDCWD, path, true));
        if (!tree) {
            if (errno == ENOENT) continue;
            return fault("/proc");
        }
        if (!set_attributes(tree.get(), "", AT_EMPTY_PATH | AT_RECURSIVE,
                            kLocked | MOUNT_ATTR_NOEXEC) ||
            !attach(tree.get(), path)) {
            return fault("/proc");
        }
    }
    return {};
}

Fault loopback_up() {
    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return fault("loopback");
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0) return fault("loopback");
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (::ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0) return fault("loopback");
    return {};
}

// A shown path of a masked folder as it was before anything covered it: a copy of its tree, or
// the text of the link it is.
struct ShownCopy {
    const std::string* path = nullptr;
    UniqueFd tree;
    std::string link;
    bool folder = false;
};

Fault copy_shown(const SandboxPlan::Masked& masked, std::vector<ShownCopy>& out) {
    for (const auto& path : masked.shown) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (unreachable_by_name(errno)) continue;
            return fault("shown", path);
        }
        ShownCopy copy;
        copy.path = &path;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return fault("shown", path);
            copy.link.assign(target, static_cast<std::size_t>(n));
        } else {
            copy.tree.reset(clone_tree(AT_FDCWD, path.c_str(), true));
            if (!copy.tree) {
                if (unreachable_by_name(errno)) continue;
                return fault("shown", path);
            }
            copy.folder = S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(copy));
    }
    return {};
}

// Covers a masked folder with an empty folder of the call's own and puts its shown paths back in
// it, then makes it read-only.
Fault apply_mask(const SandboxPlan::Masked& masked, std::vector<ShownCopy>& shown) {
    const std::string& folder = masked.folder;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (unreachable_by_name(errno)) return {};
        return fault("masked", folder);
    }
    if (!S_ISDIR(st.st_mode)) return Fault{"masked", ENOTDIR, folder.c_str()};
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "mode=0755,size=64k") != 0) {
        return fault("masked", folder);
    }
    for (auto& copy : shown) {
        const std::string& path = *copy.path;
        const std::size_t slash = path.rfind('/');
        if (slash > folder.size() && !make_folders(path.substr(0, slash))) {
            return fault("shown", path);
        }
        bool made = false;
        if (!copy.link.empty()) {
            made = ::symlink(copy.link.c_str(), path.c_str()) == 0;
        } else if (copy.folder) {
            made = (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) &&
                   attach(copy.tree.get(), path);
        } else {
            made = make_file(path) && attach(copy.tree.get(), path);
        }
        if (!made) return fault("shown", path);
    }
    if (!set_attributes(AT_FDCWD, folder.c_str(), 0, kLocked | MOUNT_ATTR_NOEXEC)) {
        return fault("masked", folder);
    }
    return {};
}

Fault enter_contained(const SandboxPlan& plan, int cwd_fd, int& working) {
    if (plan.scratch.empty()) return Fault{"scratch", EINVAL};
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fault("propagation");
    }
    // Everything that comes back once the scratch folders or the masks cover it is taken first.
    std::vector<UniqueFd> kept;
    for (const auto& path : plan.kept) {
        kept.emplace_back(clone_tree(AT_FDCWD, path.c_str(), true));
        if (!kept.back() && errno != ENOENT) return fault("kept folder", path);
    }
    std::vector<std::vector<ShownCopy>> shown(plan.masked.size());
    for (std::size_t i = 0; i < plan.masked.size(); ++i) {
        if (Fault f = copy_shown(plan.masked[i], shown[i]); f.step) return f;
    }
    Fault f = open_working(plan.working_folder, cwd_fd, working);
    if (f.step) return f;
    UniqueFd work_tree(clone_tree(working, "", false));
    ::close(working);
    working = -1;
    if (!work_tree) return fault("working folder");
    static constexpr const char* kDevices[6] = {"null", "zero", "full", "random", "urandom", "tty"};
    UniqueFd dev(::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dev) return fault("/dev");
    UniqueFd device_trees[6];
    int devices[6];
    for (std::size_t i = 0; i < 6; ++i) {
        device_trees[i].reset(clone_tree(dev.get(), kDevices[i], false));
        if (!device_trees[i] && errno != ENOENT) return fault("/dev");
        devices[i] = device_trees[i].get();
    }

    if (!set_attributes(AT_FDCWD, "/", AT_RECURSIVE, kLocked)) return fault("read-only");
    for (auto& tree : kept) {
        if (tree && !set_attributes(tree.get(), "", AT_EMPTY_PATH | AT_RECURSIVE, kLocked)) {
            return fault("read-only");
        }
    }
    for (auto& copies : shown) {
        for (auto& copy : copies) {
            if (copy.tree &&
                !set_attributes(copy.tree.get(), "", AT_EMPTY_PATH | AT_RECURSIVE, kLocked)) {
                return fault("read-only");
            }
        }
    }
    for (const auto& device : device_trees) {
        if (device && !set_attributes(device.get(), "", AT_EMPTY_PATH,
                                      MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID)) {
            return fault("read-only");
        }
    }

    const std::string* first_scratch = nullptr;
    for (const auto& path : plan.scratch) {
        if (!make_folders(path)) {
            // Not there on the read-only file system: nothing to hide, and nothing can be made.
            if (errno == EROFS) continue;
            return fault("scratch", path);
        }
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
            return fault("scratch", path);
        }
        if (first_scratch == nullptr) first_scratch = &path;
    }
    if (first_scratch == nullptr) return Fault{"scratch", ENOENT};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] && (!make_folders(plan.kept[i]) || !attach(kept[i].get(), plan.kept[i]))) {
            return fault("kept folder", plan.kept[i]);
        }
    }
    if (!make_folders(plan.working_folder) || !attach(work_tree.get(), plan.working_folder)) {
        return fault("working folder");
    }
    for (std::size_t i = 0; i < plan.masked.size(); ++i) {
        if (Fault f = apply_mask(plan.masked[i], shown[i]); f.step) return f;
    }

    // Hidden files are covered by one empty file, made on the first scratch folder and gone from
    // there once it is bound.
    const std::string empty = *first_scratch + "/.vellumora-hidden";
    if (!make_file(empty)) return fault("hidden");
    for (const auto& path : plan.hidden) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (unreachable_by_name(errno)) continue;
            return fault("hidden", path);
        }
        if (S_ISDIR(st.st_mode)) {
            if (::mount("tmpfs", path.c_str(), "tmpfs",
                        MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=4k") != 0) {
                return fault("hidden", path);
            }
            continue;
        }
        UniqueFd file(clone_tree(AT_FDCWD, empty.c_str(), false));
        if (!file || !set_attributes(file.get(), "", AT_EMPTY_PATH, kLocked | MOUNT_ATTR_NOEXEC) ||
            !attach(file.get(), path)) {
            return fault("hidden", path);
        }
    }
    if (::unlink(empty.c_str()) != 0) return fault("hidden");

    f = make_dev(devices, kDevices);
    if (f.step) return f;
    f = make_proc();
    if (f.step) return f;
    f = loopback_up();
    if (f.step) return f;
    return open_working(plan.working_folder, cwd_fd, working);
}

Fault enter_own_processes(const SandboxPlan& plan, int cwd_fd, int& working) {
    // Mounts made outside later still show inside; nothing mounted inside shows outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        return fault("propagation");
    }
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        return fault("/proc");
    }
    return open_working(plan.working_folder, cwd_fd, working);
}

// The architecture whose system call numbers the filter knows; 0 where the build knows none, and
// the sandbox then fails closed.
#if defined(__x86_64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kNativeArch = 0;
#endif

// A small program of the kernel's filter language with named jump targets, resolved at the end.
class FilterProgram {
  public:
    enum Target : int { Next = -1, Allow, NoSuchCall, NoSuchFamily, Socket, Socketpair, kTargets };

    void load(std::uint32_t offset) { add(BPF_LD | BPF_W | BPF_ABS, offset); }
    void mask(std::uint32_t bits) { add(BPF_ALU | BPF_AND | BPF_K, bits); }
    void give(std::uint32_t action) { add(BPF_RET | BPF_K, action); }
    // Goes to `yes` when the loaded word compares so with `value`, else to `no`.
    void jump(std::uint16_t test, std::uint32_t value, Target yes, Target no = Next) {
        code.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 0));
        targets.push_back({yes, no});
    }
    void mark(Target target) { at[target] = code.size(); }

    // The program with every jump resolved; empty when one is too far or has no target.
    std::vector<sock_filter> finished() const {
        std::vector<sock_filter> out = code;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (int branch = 0; branch < 2; ++branch) {
                const Target t = branch == 0 ? targets[i].first : targets[i].second;
                if (t == Next) continue;
                if (at[t] <= i || at[t] - i - 1 > 255) return {};
                (branch == 0 ? out[i].jt : out[i].jf) = static_cast<std::uint8_t>(at[t] - i - 1);
            }
        }
        return out;
    }

  private:
    void add(std::uint16_t op, std::uint32_t k) {
        code.push_back(BPF_STMT(op, k));
        targets.push_back({Next, Next});
    }
    std::vector<sock_filter> code;
    std::vector<std::pair<Target, Target>> targets;
    std::size_t at[kTargets] = {};
};

// The low word of a system call's 64-bit argument, on a little-endian machine.
constexpr std::uint32_t arg_low(unsigned n) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * n);
}

// The filter of a contained child's system calls (see the header). Unix sockets are refused as a
// kernel without them would refuse them, so that programs that can do without one (syslog(3), a
// name service cache, a credential helper) carry on, and the refusal reads as what it is.
std::vector<sock_filter> system_call_filter() {
    using P = FilterProgram;
    P p;
    p.load(offsetof(seccomp_data, arch));
    p.jump(BPF_JEQ, kNativeArch, P::Next, P::NoSuchCall);
    p.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    p.jump(BPF_JGE, 0x40000000u, P::NoSuchCall);  // the x32 entry points
#endif
    p.jump(BPF_JEQ, SYS_socket, P::Socket);
    p.jump(BPF_JEQ, SYS_socketpair, P::Socketpair);
    for (const long call : {SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register}) {
        p.jump(BPF_JEQ, static_cast<std::uint32_t>(call), P::NoSuchCall);
    }
    p.give(SECCOMP_RET_ALLOW);

    // Only the families the network namespace holds in: IP (loopback alone is up) and netlink
    // (name lookups ask it for the addresses). Every other family reaches past it or to a place
    // on disk: Unix sockets on a path, vsock to the host of a virtual machine, Bluetooth, CAN.
    p.mark(P::Socket);
    p.load(arg_low(0));
    p.jump(BPF_JEQ, AF_INET, P::Allow);
    p.jump(BPF_JEQ, AF_INET6, P::Allow);
    p.jump(BPF_JEQ, AF_NETLINK, P::Allow, P::NoSuchFamily);

    // A connected pair of stream or seqpacket sockets can reach nothing but itself; a datagram
    // one can still send to (or connect to) any listener's path.
    p.mark(P::Socketpair);
    p.load(arg_low(0));
    p.jump(BPF_JEQ, AF_UNIX, P::Next, P::Allow);
    p.load(arg_low(1));
    p.mask(0xf);  // the type without SOCK_NONBLOCK and SOCK_CLOEXEC
    p.jump(BPF_JEQ, SOCK_STREAM, P::Allow);
    p.jump(BPF_JEQ, SOCK_SEQPACKET, P::Allow, P::NoSuchFamily);

    p.mark(P::Allow);
    p.give(SECCOMP_RET_ALLOW);
    p.mark(P::NoSuchCall);
    p.give(SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA));
    p.mark(P::NoSuchFamily);
    p.give(SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA));
    return p.finished();
}

Fault filter_system_calls() {
    if (kNativeArch == 0) return Fault{"system calls", ENOSYS};
    std::vector<sock_filter> filter = system_call_filter();
    if (filter.empty()) return Fault{"system calls", EINVAL};
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
        return fault("system calls");
    }
    return {};
}

}  // namespace

void encode_plan(const SandboxPlan& plan, std::string& out) {
    put_u32(out, plan.mode == SandboxMode::Contained ? 0 : 1);
    put_text(out, plan.working_folder);
    put_list(out, plan.scratch);
    put_list(out, plan.kept);
    put_u32(out, static_cast<std::uint32_t>(plan.masked.size()));
    for (const auto& m : plan.masked) {
        put_text(out, m.folder);
        put_list(out, m.shown);
    }
    put_list(out, plan.hidden);
}

bool decode_plan(std::string_view& in, SandboxPlan& plan) {
    std::uint32_t mode = 0;
    if (!take_u32(in, mode) || mode > 1) return false;
    plan.mode = mode == 0 ? SandboxMode::Contained : SandboxMode::OwnProcesses;
    if (!take_text(in, plan.working_folder) || !take_list(in, plan.scratch) ||
        !take_list(in, plan.kept)) {
        return false;
    }
    std::uint32_t masked = 0;
    if (!take_u32(in, masked) || masked > in.size()) return false;
    plan.masked.resize(masked);
    for (auto& m : plan.masked) {
        if (!take_text(in, m.folder) || !take_list(in, m.shown)) return false;
    }
    return take_list(in, plan.hidden);
}

Fault write_id_maps(int init_pid, bool root) {
    char path[64];
    char map[64];
    if (!root) {
        std::snprintf(path, sizeof path, "/proc/%d/setgroups", init_pid);
        if (!write_text(path, "deny")) return fault("user ids");
    }
    const unsigned ids[2] = {static_cast<unsigned>(::geteuid()),
                             static_cast<unsigned>(::getegid())};
    const char* names[2] = {"uid_map", "gid_map"};
    for (int i = 0; i < 2; ++i) {
        std::snprintf(path, sizeof path, "/proc/%d/%s", init_pid, names[i]);
        if (root) {
            std::snprintf(map, sizeof map, "0 0 4294967295");
        } else {
            std::snprintf(map, sizeof map, "%u %u 1", ids[i], ids[i]);
        }
        if (!write_text(path, map)) return fault("user ids");
    }
    return {};
}

Fault enter(const SandboxPlan& plan, int cwd_fd, int& working) {
    working = -1;
    Fault f = plan.mode == SandboxMode::Contained ? enter_contained(plan, cwd_fd, working)
                                                  : enter_own_processes(plan, cwd_fd, working);
    if (f.step && working >= 0) {
        ::close(working);
        working = -1;
    }
    return f;
}

Fault drop_privileges() {
    for (unsigned long cap = 0; cap <= 63; ++cap) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
            return fault("capabilities");
        }
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        return fault("capabilities");
    }
    // Root's way back to every capability at the next exec is closed too.
    const unsigned long bits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                               SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
                               SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
    if (::prctl(PR_SET_SECUREBITS, bits, 0, 0, 0) != 0) return fault("capabilities");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capset, &header, data) != 0) return fault("capabilities");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fault("capabilities");
    // The keyring the program's session holds (a login's keys, say) is not the command's.
    constexpr long kJoinSessionKeyring = 1;
    if (::syscall(SYS_keyctl, kJoinSessionKeyring, nullptr) < 0 && errno != ENOSYS) {
        return fault("keyring");
    }
    return filter_system_calls();
}

}  // namespace vellumora::sandbox
