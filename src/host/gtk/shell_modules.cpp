#include "host/gtk/shell_modules.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "host/gtk/product.hpp"

namespace vellumora::gtk {

namespace {

using nlohmann::json;

Outcome ok(const json& value) { return {true, value.dump()}; }
Outcome rejected(std::string text) { return {false, std::move(text)}; }

std::string_view command_part(std::string_view name) {
    auto bar = name.find('|');
    return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// The argument errors read as those of the program's own commands.
std::string missing_key(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, command, command, key);
}
std::string wrong_type(std::string_view command, std::string_view key, std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected);
}

std::vector<platform::FileFilter> read_filters(const json& options) {
    std::vector<platform::FileFilter> filters;
    auto it = options.find("filters");
    if (it == options.end() || !it->is_array()) return filters;
    for (const auto& f : *it) {
        if (!f.is_object()) continue;
        platform::FileFilter filter;
        if (auto n = f.find("name"); n != f.end() && n->is_string())
            filter.name = n->get<std::string>();
        if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
            for (const auto& ext : *e) {
                if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

platform::FileRequest read_file_request(const json& args) {
    platform::FileRequest request;
    const json options =
        args.contains("options") && args["options"].is_object() ? args["options"] : json::object();
    if (auto t = options.find("title"); t != options.end() && t->is_string())
        request.title = t->get<std::string>();
    if (auto m = options.find("multiple"); m != options.end() && m->is_boolean())
        request.multiple = m->get<bool>();
    if (auto d = options.find("defaultPath"); d != options.end() && d->is_string()) {
        request.default_path = std::filesystem::path(d->get<std::string>());
    }
    request.filters = read_filters(options);
    return request;
}

}  // namespace

std::string module_not_available_text(std::string_view name) {
    return fmt::format("Command {} is not available in this build", name);
}

ShellModules::ShellModules(ShellServices s) : services(std::move(s)) {}

void ShellModules::remember_picked(const std::string& path) const {
    if (services.remember_picked) services.remember_picked(path);
}

void ShellModules::remember_links(const std::vector<std::string>& links) {
    // Kept bounded: a stream of launches must not grow the answer without end.
    constexpr std::size_t kMaxLinks = 64;
    std::scoped_lock guard(lock);
    auto& kept = services.start_links;
    kept.insert(kept.end(), links.begin(), links.end());
    if (kept.size() > kMaxLinks) kept.erase(kept.begin(), kept.end() - kMaxLinks);
}

std::map<std::uint64_t, std::string> ShellModules::subscriptions() const {
    std::lock_guard guard(lock);
    return listeners;
}

Outcome ShellModules::call(std::string_view name, const json& args) {
    const std::string_view command = command_part(name);
    auto string_arg = [&](std::string_view key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };

    if (name == "plugin:event|listen") {
        auto event = string_arg("event");
        if (!event) return rejected(missing_key(command, "event"));
        std::lock_guard guard(lock);
        std::uint64_t id = next_listener++;
        listeners.emplace(id, *event);
        return ok(id);
    }
    if (name == "plugin:event|unlisten") {
        auto id = args.find("eventId");
        if (id == args.end()) return rejected(missing_key(command, "eventId"));
        if (!id->is_number_unsigned())
            return rejected(wrong_type(command, "eventId", "an unsigned integer"));
        std::lock_guard guard(lock);
        listeners.erase(id->get<std::uint64_t>());
        return ok(nullptr);
    }
    if (name == "plugin:window|is_fullscreen") {
        return ok(services.window && services.window->is_fullscreen());
    }
    if (name == "plugin:window|set_fullscreen") {
        auto v = args.find("value");
        if (v == args.end()) return rejected(missing_key(command, "value"));
        if (!v->is_boolean()) return rejected(wrong_type(command, "value", "a boolean"));
        if (services.window) services.window->set_fullscreen(v->get<bool>());
        return ok(nullptr);
    }
    if (name == "plugin:window|set_title") {
        if (!args.contains("value")) return rejected(missing_key(command, "value"));
        auto v = string_arg("value");
        if (!v) return rejected(wrong_type(command, "value", "a string"));
        if (services.window) services.window->set_title(*v);
        return ok(nullptr);
    }
    if (name == "plugin:webview|set_webview_zoom") {
        auto v = args.find("value");
        if (v == args.end()) return rejected(missing_key(command, "value"));
        if (!v->is_number()) return rejected(wrong_type(command, "value", "a number"));
        double factor = v->get<double>();
        if (!(factor > 0.0)) return rejected(wrong_type(command, "value", "a positive number"));
        if (services.window) services.window->set_zoom(factor);
        return ok(nullptr);
    }
    if (name == "plugin:dialog|open") {
        if (!services.dialogs) return rejected(module_not_available_text(name));
        auto request = read_file_request(args);
        const json options = args.contains("options") && args["options"].is_object()
                                 ? args["options"]
                                 : json::object();
        bool directory = options.contains("directory") && options["directory"].is_boolean() &&
                         options["directory"].get<bool>();
        if (directory) {
            auto folder = services.dialogs->pick_folder(request);
            if (folder) remember_picked(folder->string());
            return ok(folder ? json(folder->string()) : json(nullptr));
        }
        auto files = services.dialogs->pick_files(request);
        if (files.empty()) return ok(nullptr);
        for (const auto& f : files) remember_picked(f.string());
        if (!request.multiple) return ok(files.front().string());
        json list = json::array();
        for (const auto& f : files) list.push_back(f.string());
        return ok(list);
    }
    if (name == "plugin:dialog|save") {
        if (!services.dialogs) return rejected(module_not_available_text(name));
        auto target = services.dialogs->save_file(read_file_request(args));
        if (target) {
            remember_picked(target->string());
            if (services.remember_save_target) services.remember_save_target(target->string());
        }
        return ok(target ? json(target->string()) : json(nullptr));
    }
    if (name == "plugin:dialog|message") {
        if (!services.dialogs) return rejected(module_not_available_text(name));
        auto text = string_arg("message");
        if (!text) return rejected(missing_key(command, "message"));
        platform::MessageRequest request;
        request.text = *text;
        request.title = string_arg("title").value_or(std::string(kProductName));
        auto kind = string_arg("kind").value_or("info");
        request.icon = kind == "error"     ? platform::MessageIcon::Error
                       : kind == "warning" ? platform::MessageIcon::Warning
                                           : platform::MessageIcon::Info;
        if (auto label = string_arg("okButtonLabel")) request.buttons.push_back(*label);
        auto chosen = services.dialogs->message(request);
        return ok(chosen.has_value());
    }
    if (name == "plugin:deep-link|get_current") {
        std::vector<std::string> links;
        {
            std::scoped_lock guard(lock);
            links = services.start_links;
        }
        if (links.empty()) return ok(nullptr);
        return ok(links);
    }
    if (name == "plugin:app|version") return ok(std::string(product_version()));
    if (name == "plugin:app|name") return ok(std::string(kProductName));
    if (name == "plugin:app|identifier") return ok(std::string(kIdentifier));
    if (name == "plugin:updater|check") {
        std::optional<std::string> endpoint =
            services.setting ? services.setting(kUpdaterEndpointKey) : std::nullopt;
        // No endpoint configured: there is no update, and nothing is fetched.
        if (!endpoint || endpoint->empty()) return ok(nullptr);
        return rejected("updater: fetching updates is not available in this build");
    }
    if (name == "plugin:updater|download_and_install") {
        return rejected("updater: there is no update to install");
    }
    if (name == "plugin:process|restart") {
        if (!services.restart) return rejected(module_not_available_text(name));
        services.restart();
        return ok(nullptr);
    }
    return rejected(module_not_available_text(name));
}

void route_call(Invocation&& inv, const Caller& caller, ShellModules& modules,
                Dispatcher& dispatcher) {
    if (is_module_command(inv.name)) {
        if (!acl_allows(inv.name, caller)) {
            inv.responder.reject(acl_refusal_text(inv.name));
            return;
        }
        const auto* args = std::get_if<nlohmann::json>(&inv.payload);
        static const nlohmann::json empty = nlohmann::json::object();
        Outcome o = modules.call(inv.name, args && args->is_object() ? *args : empty);
        if (o.ok) {
            inv.responder.resolve(std::move(o.body));
        } else {
            inv.responder.reject(std::move(o.body));
        }
        return;
    }
    Responder responder = inv.responder;
    std::string name = inv.name;
    if (!dispatcher.dispatch(std::move(inv))) responder.reject(not_found_text(name));
}

}  // namespace vellumora::gtk
