#pragma once
// The shell's own module commands ("plugin:event|listen", "plugin:window|set_title", …) and the
// routing of every bridge call: module commands through the permission table to these modules,
// all other names to the command dispatcher. Independent of the toolkit, so it is testable
// without a display; the GTK window plugs in through WindowControl.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/dispatcher.hpp"
#include "app/invocation.hpp"
#include "host/gtk/acl.hpp"
#include "host/updater.hpp"
#include "platform/dialogs.hpp"

namespace vellumora::gtk {

// What the window commands act on. Called on the main thread.
class WindowControl {
  public:
    virtual ~WindowControl() = default;
    virtual void set_title(const std::string& title) = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void set_zoom(double factor) = 0;
};

struct ShellServices {
    WindowControl* window = nullptr;
    platform::Dialogs* dialogs = nullptr;
    // The "vellumora:" links the program was started with, then those of later launches
    // (remember_links).
    std::vector<std::string> start_links;
    // Ends the event loop and starts the program anew.
    std::function<void()> restart;
    // The self-update; null: no update is ever offered.
    std::shared_ptr<host::Updater> updater;
    // Sends an event to the page (any thread).
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    // Records a file the learner chose in a dialog as picked, so the commands that read or
    // open picked files accept it. Only the shell's dialogs and its drop handler record.
    std::function<void(const std::string& path)> remember_picked;
    // Records the target the learner chose in a save dialog, which need not exist yet, so the
    // commands that write to a chosen file (clip export) accept it.
    std::function<void(const std::string& path)> remember_save_target;
};

// The event that carries the progress of "plugin:updater|download_and_install": payloads
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}}
// and {"event":"Finished"}.
inline constexpr std::string_view kUpdaterProgressEvent = "updater://download-progress";

// The shell's module commands, run through the command frame like the program's own: their
// arguments are converted and refused with the frame's texts, which name the command without
// its module ("invalid args `value` for command `set_title`: ...").
class ShellModules {
  public:
    explicit ShellModules(ShellServices services);
    ~ShellModules();
    ShellModules(const ShellModules&) = delete;
    ShellModules& operator=(const ShellModules&) = delete;

    // Runs one module command that the permission table allowed and answers it through
    // `inv.responder`; a name without a module command here (or whose service this shell lacks)
    // answers module_not_available_text. Runs on the main thread.
    void call(Invocation&& inv);

    // Links handed over by later launches. "plugin:deep-link|get_current" answers them after the
    // start links, so a page that (re)loads after they arrived still receives them; the page
    // drops a link it has already handled. Any thread.
    void remember_links(const std::vector<std::string>& links);

    // The events the page subscribed to through "plugin:event|listen", by subscription id.
    [[nodiscard]] std::map<std::uint64_t, std::string> subscriptions() const;

    // The module commands this shell runs, by full name.
    [[nodiscard]] const CommandRegistry& commands() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// "Command {name} is not available in this build": the answer of an allowed module command the
// front end does not use.
[[nodiscard]] std::string module_not_available_text(std::string_view name);

// Answers one call from the page through `inv.responder`: a module command is checked against the
// permission table and run by `modules`; any other name goes to `dispatcher`, and a name it does
// not know is rejected with "Command {name} not found".
void route_call(Invocation&& inv, const Caller& caller, ShellModules& modules,
                Dispatcher& dispatcher);

}  // namespace vellumora::gtk
