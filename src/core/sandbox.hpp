#pragma once
// A child started in namespaces of its own (spawn_process with SpawnOptions::sandbox), made by
// the child's keeper (core/child_keeper) with the kernel's user, mount, PID, network and IPC
// namespaces. Its first process is a small init of the keeper's own code: the child is its only
// direct child, and every process the child starts, left behind or not, is below it and can
// neither see nor signal anything outside.
//
//   Contained     Nothing the child does outlives it: once the child has ended the init ends,
//                 and the kernel kills everything left in the namespace with it. Everything is
//                 read-only but the working folder and the scratch folders (empty, private,
//                 gone with the call); the kept folders, which lie below a scratch folder, are
//                 shown again read-only; each masked folder shows only its shown paths (in an
//                 empty read-only folder of the call's own); each hidden path that exists is
//                 replaced by an empty read-only folder or file; /dev holds only null, zero, full,
//                 random, urandom, tty, a private shm and pts; /proc shows the namespace's
//                 processes alone, with its kernel settings read-only. The network is a namespace
//                 of its own with loopback only. The child has no capabilities (also when the
//                 program runs as root), cannot gain any (no setuid, no file capabilities), starts
//                 a session of its own and holds a fresh session keyring. A filter of its system
//                 calls refuses what the namespaces leave open: a socket of any family but IP and
//                 netlink (a Unix socket could connect to a listener's path anywhere on the disk, a
//                 vsock one to the host of a virtual machine), and a datagram socketpair, with
//                 EAFNOSUPPORT, and io_uring and every system call of another
//                 architecture's entry points (x32, i386), which the filter could not read, with
//                 ENOSYS. A stream or seqpacket socketpair stays: it reaches nothing but itself.
//   OwnProcesses  Everything as outside (the file system, the network, the user's rights), but
//                 a session of its own, and the processes in a namespace of their own with
//                 their own /proc, where nothing outside can be seen or signalled: what the
//                 child leaves running lives on after it until the keeper ends the tree (by
//                 kill(), at the time limit, or because the program ended), and the init ends
//                 as soon as the last of them has. A program run by an ordinary user gets a user
//                 namespace for it (its own user id mapped to itself), in which setuid programs
//                 such as sudo cannot raise their rights.
//
// Both start in the working folder, which must be the folder of SpawnOptions::cwd_fd (its device
// and inode are compared inside): a name swapped for a link in between starts nothing.
//
// Where the namespaces cannot be made (user namespaces turned off, a container that forbids
// them, a kernel before 5.12, a place of the plan that cannot be made) spawn_process fails with
// kSandboxFailedCode and the text "the sandbox could not be made: {step}: {system's error
// text}", the step followed by the place it could not make where it has one ("hidden
// /home/ada/.kube").

#include <string>
#include <string_view>
#include <vector>

namespace vellumora {

enum class SandboxMode { Contained, OwnProcesses };

struct SandboxPlan {
    SandboxMode mode = SandboxMode::Contained;
    // Absolute paths, each without "." or ".." and without a link in it.
    std::string working_folder;
    // Contained only: empty folders of the call's own, writable; a folder below another comes
    // after it. One that does not exist, on the read-only file system, is left out (there is
    // nothing to hide there, and the child cannot make it).
    std::vector<std::string> scratch;
    // Contained only: folders below a scratch folder shown again read-only, with what is
    // mounted below them.
    std::vector<std::string> kept;
    // Contained only: folders covered by an empty read-only folder in which only their shown
    // paths appear, each as it is (read-only, with what is mounted below it; a link as the
    // same link); the folders on the way to a shown path appear empty but for it. Applied after
    // the kept folders and before the hidden paths, so a hidden path may lie in a shown one. A
    // shown path that nothing can open by its name is left out, as a hidden one is.
    struct Masked {
        std::string folder;
        std::vector<std::string> shown;  // each below `folder`, none below another
    };
    std::vector<Masked> masked;
    // Contained only: folders and files replaced by empty read-only ones, in this order. A path
    // that nothing inside can open by its name is left alone: one that does not exist, a link
    // loop, one below a folder its user may not search (the init, with more rights than the
    // child, could not reach it either, and the child cannot change what leads there).
    std::vector<std::string> hidden;
};

// The error code of a spawn whose sandbox could not be made, and the start of its text.
inline constexpr std::string_view kSandboxFailedCode = "SandboxFailed";
inline constexpr std::string_view kSandboxFailedText = "the sandbox could not be made: ";

namespace sandbox {

// The plan as the keeper's request carries it, and read back; false for a damaged one.
void encode_plan(const SandboxPlan& plan, std::string& out);
[[nodiscard]] bool decode_plan(std::string_view& in, SandboxPlan& plan);

// What failed while the sandbox was made: the step's name, the errno and, for a step that makes
// one place of the plan (a hidden path, a kept or scratch folder), that place.
struct Fault {
    const char* step = nullptr;
    int error = 0;
    const char* place = nullptr;
};

// Writes the user and group maps of `init`, a process just started in a new user namespace, from
// outside it: an ordinary user's own ids map to themselves; for root, every id maps to itself.
[[nodiscard]] Fault write_id_maps(int init_pid, bool root);

// Inside the new namespaces, in the init before the child starts (its only process so far, with
// every capability of its user namespace): builds the file system of `plan` and brings up
// loopback for Contained, mounts the namespace's own /proc for OwnProcesses. `cwd_fd` is the
// working folder as checked outside; on success `working` is that folder opened inside.
[[nodiscard]] Fault enter(const SandboxPlan& plan, int cwd_fd, int& working);

// Contained: gives up every capability for good (the bounding and ambient sets, the secure bits
// that would give them back to root, no new privileges), joins a fresh session keyring and
// installs the filter of system calls described above (a kernel without seccomp filters fails
// here, so the sandbox fails closed).
[[nodiscard]] Fault drop_privileges();

}  // namespace sandbox
}  // namespace vellumora
