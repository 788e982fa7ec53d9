#include "platform/linux/xdg_autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace vellumora::platform {
namespace {}  // namespace

std::filesystem::path autostart_file_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path config = (xdg != nullptr && xdg[0] == '/')
                                       ? std::filesystem::path(xdg)
                                       : std::filesystem::path(home_dir()) / ".config";
    return config / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

std::string autostart_exec_line(const std::filesystem::path& program) {
    // The Exec key's quoting: the argument in double quotes with " ` $ \ escaped, then the
    // string-value escape of backslashes, and %% for a literal percent sign.
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += "\"";
    return quoted + " --hidden";
}

XdgAutostart::XdgAutostart(std::filesystem::path program_path) : program(std::move(program_path)) {}

Result<bool> XdgAutostart::is_enabled() {
    const auto path = autostart_file_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    std::ifstream in(path);
    if (!in) return fail(fmt::format("cannot read {}", path.string()));
    std::string line;
    bool in_entry = false;
    bool enabled = true;
    while (std::getline(in, line)) {
        line = std::string(trim_ascii(line));
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = std::string(trim_ascii(line.substr(0, eq)));
        const std::string value = std::string(trim_ascii(line.substr(eq + 1)));
        if (key == "Hidden" && value == "true") enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
    }
    return enabled;
}

Result<void> XdgAutostart::enable() {
    std::error_code ec;
    std::filesystem::path exe = program;
    if (exe.empty()) {
        exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fail(fmt::format("cannot find the program's path: {}", ec.message()));
    }
    const auto path = autostart_file_path();
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return fail(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    std::ostringstream content;
    content << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=Vellumora\n"
            << "Exec=" << autostart_exec_line(exe) << "\n"
            << "Terminal=false\n"
            << "X-GNOME-Autostart-enabled=true\n";
    if (auto r = write_file_atomically(path, content.str(), Durability::Plain); !r) {
        return fail(fmt::format("cannot write {}: {}", path.string(), r.error().text()));
    }
    return {};
}

Result<void> XdgAutostart::disable() {
    const auto path = autostart_file_path();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return fail(fmt::format("cannot remove {}: {}", path.string(), ec.message()));
    return {};
}

}  // namespace vellumora::platform
