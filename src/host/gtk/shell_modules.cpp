/*
 * Answers the page's bridge calls to the shell's own commands, such as events, window, dialogs,
 * links, updates and restart. route_call sends a call either to the dispatcher or, once the
 * permission table allows it, to ShellModules::call, which looks the command up and runs it
 * against the shared ModuleState. The constructor fills the registry and leaves out commands whose
 * dialog or restart service is absent. Listeners and launch links sit behind one lock, the
 * background threads behind another. Update work runs on those threads; the destructor aborts the
 * updater and joins them.
 */
#include "host/gtk/shell_modules.hpp"

#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command_registry.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "host/gtk/product.hpp"

namespace vellumora::gtk {

// What the module bodies share: the shell's services, the subscriptions and the launch links.
struct ModuleState {
    // Moves the start links out of the services, so `links` is the one list that
    // deep_link_get_current answers and remember_links extends.
    explicit ModuleState(ShellServices s) : services(std::move(s)) {
        links = std::move(services.start_links);
        services.start_links.clear();
    }
    ShellServices services;  // start_links moved to `links`
    std::mutex lock;         // guards links, listeners and next_listener
    std::vector<std::string> links;
    std::map<std::uint64_t, std::string> listeners;
    std::uint64_t next_listener = 1;

    // Work that must not hold the window's thread (the update check and download) runs on
    // threads of its own, all joined before the modules go.
    template <class Work>
    void run_background(Work work) {
        // The thread starts inside the lock, so it is in `workers` before join_background can take
        // the list. The work must own what it uses, as it may still run after the command function
        // has returned.
        std::scoped_lock guard(workers_lock);
        workers.emplace_back(std::move(work));
    }
    // Aborts the updater first, so that a running check or download can end, then waits for the
    // threads. They must be joined: destroying a std::thread that is still joinable terminates the
    // program.
    void join_background() {
        if (services.updater) services.updater->abort();
        std::vector<std::thread> ending;
        {
            // Only the swap happens under the lock; joining while holding it would deadlock with a
            // thread that calls run_background itself.
            std::scoped_lock guard(workers_lock);
            ending.swap(workers);
        }
        for (auto& t : ending) t.join();
    }
    std::mutex workers_lock;
    std::vector<std::thread> workers;
};

namespace {

// The options of "plugin:dialog|open" and "plugin:dialog|save". Read leniently: a member of the
// wrong kind is ignored, as is an options value that is not an object.
struct DialogOptions {
    platform::FileRequest request;
    bool directory = false;
};

// A zoom factor of the web view: a number above zero.
struct ZoomFactor {
    double value = 1.0;
};

}  // namespace
}  // namespace vellumora::gtk

namespace vellumora {

// A specialisation belongs in the namespace of its template, so gtk is closed here. It must also
// come before the constructor that registers the commands, where the readers are first needed.
template <>
struct ArgReader<gtk::DialogOptions> {
    static std::expected<gtk::DialogOptions, std::string> read(const Json& v) {
        gtk::DialogOptions o;
        // This reader has no error path: an options value of null or "x" simply gives the
        // defaults.
        if (!v.is_object()) return o;
        if (auto t = v.find("title"); t != v.end() && t->is_string())
            o.request.title = t->get<std::string>();
        if (auto m = v.find("multiple"); m != v.end() && m->is_boolean())
            o.request.multiple = m->get<bool>();
        if (auto d = v.find("defaultPath"); d != v.end() && d->is_string())
            o.request.default_path = std::filesystem::path(d->get<std::string>());
        if (auto f = v.find("filters"); f != v.end()) {
            // value() is taken without a check, which relies on lenient reading not answering with
            // an error, whatever `filters` holds.
            o.request.filters =
                platform::read_file_filters(*f, platform::FilterReading::Lenient).value();
        }
        if (auto d = v.find("directory"); d != v.end() && d->is_boolean())
            o.directory = d->get<bool>();
        return o;
    }
};

template <>
struct ArgReader<gtk::ZoomFactor> {
    static std::expected<gtk::ZoomFactor, std::string> read(const Json& v) {
        // A value of the wrong kind, such as the string "2", and a number out of range, such as 0,
        // are refused with different details.
        if (!v.is_number()) return std::unexpected(mismatch_detail(v, "a positive number"));
        const double factor = v.get<double>();
        // Written as a negated test so that NaN, for which > is false, is refused along with 0 and
        // -1. Infinity passes this half and fails the second; 1.5 passes both.
        if (!(factor > 0.0) || !std::isfinite(factor))
            return std::unexpected(invalid_value_detail(v, "a positive number"));
        return gtk::ZoomFactor{factor};
    }
};

}  // namespace vellumora

namespace vellumora::gtk {

namespace {

// Gives the part after the first bar: "plugin:window|set_title" becomes "set_title", and a name
// without a bar comes back whole. The result points into the text of `name` and is valid only as
// long as that is.
std::string_view command_part(std::string_view name) {
    auto bar = name.find('|');
    return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// ---- event

std::uint64_t event_listen(ModuleState& s, std::string event) {
    std::scoped_lock guard(s.lock);
    // Ids count up from 1 and are not handed out again, so an old id the page still holds cannot
    // hit a later subscription. Listening twice to one event gives two ids.
    const std::uint64_t id = s.next_listener++;
    s.listeners.emplace(id, std::move(event));
    return id;
}

void event_unlisten(ModuleState& s, std::uint64_t event_id) {
    std::scoped_lock guard(s.lock);
    // An id that is unknown or already removed changes nothing.
    s.listeners.erase(event_id);
}

// ---- window and web view

bool window_is_fullscreen(ModuleState& s) {
    // Without a window the answer is false, and the setters below do nothing.
    return s.services.window && s.services.window->is_fullscreen();
}

void window_set_fullscreen(ModuleState& s, bool value) {
    if (s.services.window) s.services.window->set_fullscreen(value);
}

void window_set_title(ModuleState& s, std::string value) {
    if (s.services.window) s.services.window->set_title(value);
}

void webview_set_zoom(ModuleState& s, ZoomFactor value) {
    if (s.services.window) s.services.window->set_zoom(value.value);
}

// ---- dialog (registered only with a dialog service)

// A file or folder the learner chose in the shell's dialog may then be read by the page.
void remember_picked(const ModuleState& s, const std::string& path) {
    if (s.services.remember_picked) s.services.remember_picked(path);
}

// Answers a folder's path or null when `directory` is set, which leaves `multiple` unread here.
// For files it answers one path or, with `multiple`, an array, even if that holds a single path.
// Choosing nothing gives null, not an empty array.
Json dialog_open(ModuleState& s, std::optional<DialogOptions> options) {
    const DialogOptions o = options.value_or(DialogOptions{});
    if (o.directory) {
        auto folder = s.services.dialogs->pick_folder(o.request);
        if (folder) remember_picked(s, folder->string());
        return folder ? Json(folder->string()) : Json(nullptr);
    }
    auto files = s.services.dialogs->pick_files(o.request);
    if (files.empty()) return nullptr;
    // Recorded before the answer leaves, so the page may read a file as soon as it knows the path.
    for (const auto& f : files) remember_picked(s, f.string());
    if (!o.request.multiple) return files.front().string();
    Json list = Json::array();
    for (const auto& f : files) list.push_back(f.string());
    return list;
}

// A dialog that ends without a target records nothing. A chosen target goes to both callbacks,
// since reading picked files and writing to a save target are accepted separately.
std::optional<std::string> dialog_save(ModuleState& s, std::optional<DialogOptions> options) {
    auto target = s.services.dialogs->save_file(options.value_or(DialogOptions{}).request);
    if (!target) return std::nullopt;
    remember_picked(s, target->string());
    if (s.services.remember_save_target) s.services.remember_save_target(target->string());
    return target->string();
}

// Answers whether the dialog came back with a result, not which button it was. A missing title
// becomes the product name, and a missing or unknown kind, such as "question", shows the
// information icon.
bool dialog_message(ModuleState& s, std::string message, std::optional<std::string> title,
                    std::optional<std::string> kind, std::optional<std::string> ok_label) {
    platform::MessageRequest request;
    request.text = std::move(message);
    request.title = title.value_or(std::string(kProductName));
    const std::string k = kind.value_or("info");
    request.icon = k == "error"     ? platform::MessageIcon::Error
                   : k == "warning" ? platform::MessageIcon::Warning
                                    : platform::MessageIcon::Info;
    if (ok_label) request.buttons.push_back(*ok_label);
    return s.services.dialogs->message(request).has_value();
}

// ---- deep links, app, updater, process

std::optional<std::vector<std::string>> deep_link_get_current(ModuleState& s) {
    std::scoped_lock guard(s.lock);
    // Having no links is answered as no value, not as an empty list. The copy is made under the
    // lock because remember_links may run on another thread.
    if (s.links.empty()) return std::nullopt;
    return s.links;
}

std::string app_version() { return std::string(product_version()); }
std::string app_name() { return std::string(kProductName); }
std::string app_identifier() { return std::string(kIdentifier); }

// {version, body, date} of a newer release, or null.
void updater_check(ModuleState& s, Reply<Json> reply) {
    // The thread gets its own share of the updater, so its work does not reach into ModuleState.
    std::shared_ptr<host::Updater> updater = s.services.updater;
    if (!updater) {
        reply(Json(nullptr));
        return;
    }
    s.run_background([updater, reply = std::move(reply)]() mutable {
        // There are three outcomes: an error is passed on as the failure, success without an offer
        // means no newer release and answers null, and an offer answers its details.
        auto offer = updater->check();
        if (!offer) {
            reply(fail(offer.error()));
        } else if (!*offer) {
            reply(Json(nullptr));
        } else {
            reply(Json{{"version", (*offer)->version},
                       {"body", (*offer)->notes},
                       {"date", (*offer)->pub_date}});
        }
    });
}

// Unlike in the check, a missing updater is an error here, because the page asked for an
// installation that cannot happen. Otherwise `reply` answers once the install has ended, and
// progress travels as events meanwhile.
void updater_download_and_install(ModuleState& s, Reply<void> reply) {
    std::shared_ptr<host::Updater> updater = s.services.updater;
    if (!updater) {
        reply(fail("updater: there is no update to install"));
        return;
    }
    auto emit = s.services.emit;
    s.run_background([updater, emit, reply = std::move(reply)]() mutable {
        // `send` refers to the closure's `emit`, and the progress callbacks refer to `send`, so
        // they are valid only while this closure runs and must not be kept by the updater. Without
        // an emit service progress is dropped and the install goes on.
        auto send = [&emit](Json payload) {
            if (emit) emit(kUpdaterProgressEvent, payload);
        };
        host::InstallProgress progress;
        progress.started = [&send](std::optional<std::uint64_t> length) {
            send(Json{{"event", "Started"},
                      {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        };
        progress.progress = [&send](std::uint64_t chunk) {
            send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        };
        progress.finished = [&send] { send(Json{{"event", "Finished"}}); };
        auto installed = updater->install(progress);
        if (!installed) logging::warn("updater", installed.error().text());
        reply(std::move(installed));
    });
}

// Registered only with a restart service.
void process_restart(ModuleState& s) { s.services.restart(); }

}  // namespace

// `state` serves the class's own methods; the same object is put in `states` for the commands,
// which receive it as their "state" argument.
struct ShellModules::Impl {
    std::shared_ptr<ModuleState> state;
    StateRegistry states;
    CommandRegistry registry;
};

std::string module_not_available_text(std::string_view name) {
    return fmt::format("Command {} is not available in this build", name);
}

ShellModules::ShellModules(ShellServices s) : impl(std::make_unique<Impl>()) {
    impl->state = std::make_shared<ModuleState>(std::move(s));
    impl->states.manage(impl->state);
    // `s` has been moved from by now, so the services are read where they live.
    const ShellServices& services = impl->state->services;
    CommandRegistry& r = impl->registry;
    r.allow_names_outside_table();
    // The list names the arguments in the order of the function's parameters; "eventId" in the
    // next call fills event_id. Change both sides together.
    r.add_sync("plugin:event|listen", {"state", "event"}, event_listen);
    r.add_sync("plugin:event|unlisten", {"state", "eventId"}, event_unlisten);
    r.add_sync("plugin:window|is_fullscreen", {"state"}, window_is_fullscreen);
    r.add_sync("plugin:window|set_fullscreen", {"state", "value"}, window_set_fullscreen);
    r.add_sync("plugin:window|set_title", {"state", "value"}, window_set_title);
    r.add_sync("plugin:webview|set_webview_zoom", {"state", "value"}, webview_set_zoom);
    // Without the service the commands stay unregistered, so `call` answers that they are not
    // available and the functions can use `dialogs` without a null check.
    if (services.dialogs) {
        r.add_sync("plugin:dialog|open", {"state", "options"}, dialog_open);
        r.add_sync("plugin:dialog|save", {"state", "options"}, dialog_save);
        r.add_sync("plugin:dialog|message", {"state", "message", "title", "kind", "okButtonLabel"},
                   dialog_message);
    }
    r.add_sync("plugin:deep-link|get_current", {"state"}, deep_link_get_current);
    r.add_sync("plugin:app|version", {}, app_version);
    r.add_sync("plugin:app|name", {}, app_name);
    r.add_sync("plugin:app|identifier", {}, app_identifier);
    // Both answer later, from a thread of their own: the window's thread never waits on them.
    r.add_sync("plugin:updater|check", {"state", "reply"}, updater_check);
    r.add_sync("plugin:updater|download_and_install", {"state", "reply"},
               updater_download_and_install);
    if (services.restart) r.add_sync("plugin:process|restart", {"state"}, process_restart);
    // Looked at once, after the last command has been added; only the first problem is logged.
    if (!r.problems().empty()) logging::fatal("shell module registration: " + r.problems().front());
}

// Runs before `impl` is destroyed, so the services are still there while threads finish. It blocks
// until the last one has returned.
ShellModules::~ShellModules() { impl->state->join_background(); }

const CommandRegistry& ShellModules::commands() const { return impl->registry; }

void ShellModules::remember_links(const std::vector<std::string>& links) {
    // Kept bounded: a stream of launches must not grow the answer without end.
    constexpr std::size_t kMaxLinks = 64;
    ModuleState& s = *impl->state;
    std::scoped_lock guard(s.lock);
    s.links.insert(s.links.end(), links.begin(), links.end());
    // Drops the oldest links, the start links first: 60 held and 10 new make 70, so the first 6
    // are erased.
    if (s.links.size() > kMaxLinks) s.links.erase(s.links.begin(), s.links.end() - kMaxLinks);
}

std::map<std::uint64_t, std::string> ShellModules::subscriptions() const {
    std::scoped_lock guard(impl->state->lock);
    return impl->state->listeners;
}

void ShellModules::call(Invocation&& inv) {
    // Looked up by the full name before it is shortened below, so the refusal shows the name the
    // page used.
    const RegisteredCommand* command = impl->registry.find(inv.name);
    if (!command) {
        inv.responder.reject(module_not_available_text(inv.name));
        return;
    }
    // A module names its commands without the module, and so do the frame's texts.
    inv.name = std::string(command_part(inv.name));
    inv.states = &impl->states;
    command->run(inv);
}

void route_call(Invocation&& inv, const Caller& caller, ShellModules& modules,
                Dispatcher& dispatcher) {
    if (is_module_command(inv.name)) {
        // Checked before `modules` looks the name up, so a forbidden command gets the refusal text
        // whether or not this shell has it.
        if (!acl_allows(inv.name, caller)) {
            inv.responder.reject(acl_refusal_text(inv.name));
            return;
        }
        modules.call(std::move(inv));
        return;
    }
    // Copied because dispatch takes the invocation, while a rejection still needs both. A false
    // result is taken to mean that nothing has answered the call.
    Responder responder = inv.responder;
    std::string name = inv.name;
    if (!dispatcher.dispatch(std::move(inv))) responder.reject(not_found_text(name));
}

}  // namespace vellumora::gtk
