#pragma once
// One running program per session: the first launch owns a well-known name on the session bus
// (kInstanceBusName); a later launch hands its command line to that one and ends, so links of
// the "vellumora" scheme and opened files reach the program that is already running.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::gtk {

struct ShellControl;

inline constexpr std::string_view kInstanceBusName = "com.vellumora.player";
inline constexpr std::string_view kInstanceObjectPath = "/com/vellumora/player/Instance";
inline constexpr std::string_view kInstanceInterface = "com.vellumora.player.Instance";

// The arguments of a command line that are links of the program's scheme ("vellumora:..."), in
// order; the first argument (the program's own path) is not looked at.
[[nodiscard]] std::vector<std::string> deep_links_in(const std::vector<std::string>& args);

// `args` as the running program should see them: file arguments relative to `cwd` become
// absolute; the program's path, options ("-...") and links stay as they are.
[[nodiscard]] std::vector<std::string> absolute_args(const std::vector<std::string>& args,
                                                     const std::filesystem::path& cwd);

class SingleInstance {
  public:
    enum class Role {
        Primary,     // this process is the running program
        HandedOver,  // another process is; it took the arguments, and this one ends with 0
        NoBus,       // no session bus: this process runs on its own
        Failed,      // another process holds the name but did not take the arguments
    };
    // Receives the arguments of a later launch (see absolute_args), on the main thread.
    using LaunchHandler = std::function<void(std::vector<std::string> args)>;

    // Becomes the running program under `bus_name`, or hands `args` to the process that is.
    // Blocks while the running program answers (it may still be starting). Call before the main
    // loop runs, from a thread that has pushed no main context of its own: later launches are
    // answered from the default main context, which the main thread runs.
    [[nodiscard]] static std::unique_ptr<SingleInstance> acquire(
        std::string_view bus_name, const std::vector<std::string>& args);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    [[nodiscard]] Role role() const { return current; }
    // Why the role is NoBus or Failed.
    [[nodiscard]] const std::string& problem() const { return why; }

    // Primary only: `handler` gets every later launch; launches that arrived before it was set
    // are passed to it now, in order. Main thread.
    void on_launch(LaunchHandler handler);

  private:
    struct Bus;
    SingleInstance();
    void received(std::vector<std::string> args);

    Role current = Role::NoBus;
    std::string why;
    std::unique_ptr<Bus> bus;
    LaunchHandler handler;
    std::vector<std::vector<std::string>> waiting;
};

// What a later launch asks of the running program: its links reach the page as
// "deep-link://new-url" (a list of the link texts), its media files are handed over as opened
// files, and the main window comes forward unless it was started with "--hidden".
void deliver_launch(ShellControl& shell, const std::vector<std::string>& args);

}  // namespace vellumora::gtk
