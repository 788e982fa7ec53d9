#include "mcp/connection.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "core/curl_url.hpp"
#include "core/logging.hpp"
#include "core/programs.hpp"
#include "core/public_url.hpp"
#include "core/text.hpp"

extern char** environ;

namespace vellumora::mcp {
namespace {

constexpr std::string_view kLog = "mcp::connection";

// What a connector's child takes from the program's own environment, beside PATH.
constexpr std::array<std::string_view, 6> kPassedOn = {"HOME", "USER", "LOGNAME",
                                                       "LANG", "TZ",   "TMPDIR"};

// Names that change what code a program loads or which commands it runs rather than how it
// behaves: the shells' start-up, prompt and search settings, the interpreters' and runtimes'
// module paths, start-up files, injected options and the registries their code comes from, the
// programs other programs run on their own (editors, pagers, git's and ssh's helpers), and the
// folders whose configuration a program reads at its start.
constexpr std::string_view kDeniedNames[] = {
    // Shells.
    "IFS", "ENV", "PATH", "SHELL", "NLSPATH", "CDPATH", "BASH_ENV", "GLOBIGNORE", "ZDOTDIR",
    "PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS4", "SHELLOPTS", "BASHOPTS", "FPATH",
    "BASH_LOADABLES_PATH",
    // Perl, Ruby, Python, Node.js, Deno and Bun.
    "PERL5OPT", "PERL5LIB", "PERLLIB", "PERL5DB", "RUBYOPT", "RUBYLIB", "GEM_PATH", "GEM_HOME",
    "BUNDLE_GEMFILE", "RUBYGEMS_GEMDEPS", "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP",
    "PYTHONUSERBASE", "PYTHONPLATLIBDIR", "PYTHONBREAKPOINT", "PYTHONWARNINGS",
    "PYTHONPYCACHEPREFIX", "NODE_OPTIONS", "NODE_PATH", "NODE_REPL_EXTERNAL_MODULE", "DENO_DIR",
    "BUN_CONFIG_REGISTRY",
    // The registries and indexes that npx, uvx and pip fetch a server's code from.
    "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PIP_FIND_LINKS", "PIP_CONFIG_FILE", "UV_INDEX",
    "UV_INDEX_URL", "UV_EXTRA_INDEX_URL", "UV_DEFAULT_INDEX", "UV_FIND_LINKS", "UV_CONFIG_FILE",
    "UV_PYTHON",
    // Java, .NET, Go, Erlang, Julia, Lua, Tcl, R and PHP.
    "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "JAVA_OPTS", "CLASSPATH",
    "MAVEN_OPTS", "GRADLE_OPTS", "DOTNET_STARTUP_HOOKS", "DOTNET_ADDITIONAL_DEPS",
    "DOTNET_SHARED_STORE", "CORECLR_ENABLE_PROFILING", "COR_ENABLE_PROFILING", "GOFLAGS", "GOPROXY",
    "GOTOOLCHAIN", "GOPATH", "GOMODCACHE", "GONOSUMDB", "GONOSUMCHECK", "GOSUMDB", "GOINSECURE",
    "ERL_LIBS", "ERL_FLAGS", "ERL_AFLAGS", "ERL_ZFLAGS", "JULIA_LOAD_PATH", "JULIA_DEPOT_PATH",
    "LUA_INIT", "LUA_PATH", "LUA_CPATH", "TCLLIBPATH", "R_PROFILE", "R_PROFILE_USER", "R_ENVIRON",
    "R_ENVIRON_USER", "R_LIBS", "R_LIBS_USER", "R_LIBS_SITE", "PHPRC", "PHP_INI_SCAN_DIR",
    // The loader's conversion modules, and plug-in, driver and engine folders libraries load from.
    "GCONV_PATH", "GTK_MODULES", "GTK_PATH", "GTK_IM_MODULE_FILE", "GIO_MODULE_DIR",
    "GIO_EXTRA_MODULES", "GI_TYPELIB_PATH", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR",
    "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH",
    "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_PATH_1_0",
    "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SCANNER", "LIBGL_DRIVERS_PATH",
    "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "VK_ICD_FILENAMES",
    "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "VK_INSTANCE_LAYERS", "LIBVA_DRIVERS_PATH",
    "VDPAU_DRIVER_PATH", "SASL_PATH", "OPENSSL_CONF", "OPENSSL_ENGINES", "OPENSSL_MODULES",
    // Programs that other programs run on their own, and the start-up commands of editors and
    // pagers.
    "EDITOR", "VISUAL", "FCEDIT", "PAGER", "MANPAGER", "BROWSER", "LESS", "LESSOPEN", "LESSCLOSE",
    "VIMINIT", "GVIMINIT", "EXINIT", "SUDO_ASKPASS", "SSH_ASKPASS", "SYSTEMD_PAGER",
    "SYSTEMD_EDITOR",
    // The programs and configuration git runs and reads on its own (a repository's own
    // configuration and hooks among them), and docker's, whose credential helpers it runs.
    "GIT_SSH", "GIT_SSH_COMMAND", "GIT_EXEC_PATH", "GIT_ASKPASS", "GIT_PROXY_COMMAND",
    "GIT_EXTERNAL_DIFF", "GIT_EDITOR", "GIT_PAGER", "GIT_SEQUENCE_EDITOR", "GIT_TEMPLATE_DIR",
    "GIT_CONFIG", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS", "GIT_DIR", "GIT_COMMON_DIR", "DOCKER_CONFIG",
    // The folders whose start-up and configuration files programs read.
    "HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
// LUA_INIT_5_4 and the like are LUA_INIT for one version; GIT_CONFIG_KEY_0 and its value set
// any configuration, core.sshCommand among it; npm takes any setting (its script shell, its
// registry) from an NPM_CONFIG_ name; the profiler names load a library into .NET programs.
constexpr std::string_view kDeniedPrefixes[] = {
    // The loaders, version-bound Lua start-up, git's configuration entries.
    "LD_", "DYLD_", "LUA_INIT_", "LUA_PATH_", "LUA_CPATH_", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_",
    // npm's settings, the .NET profilers and runtimes.
    "NPM_CONFIG_", "CORECLR_PROFILER", "COR_PROFILER", "DOTNET_ROOT"};
// Names that decide which servers a program trusts over TLS: the certificates it accepts, or
// whether it checks them at all.
constexpr std::string_view kTrustNames[] = {
    // OpenSSL, curl, Python, Node.js and git.
    "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE", "NODE_EXTRA_CA_CERTS",
    "NODE_TLS_REJECT_UNAUTHORIZED", "GIT_SSL_CAINFO", "GIT_SSL_CAPATH", "GIT_SSL_NO_VERIFY",
    "PYTHONHTTPSVERIFY", "HTTPLIB2_CA_CERTS", "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH",
    // The package tools and runtimes that fetch a server's code.
    "PIP_CERT", "PIP_TRUSTED_HOST", "UV_INSECURE_HOST", "DENO_CERT", "DENO_TLS_CA_STORE",
    "AWS_CA_BUNDLE", "DOCKER_CERT_PATH", "CARGO_HTTP_CAINFO", "NPM_CONFIG_CAFILE", "NPM_CONFIG_CA",
    "NPM_CONFIG_STRICT_SSL"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_passed_on(std::string_view name) {
    if (name.starts_with("LC_")) return true;
    for (auto kept : kPassedOn) {
        if (name == kept) return true;
    }
    return false;
}

// RFC 9110 token characters.
bool is_token_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_loopback_host(std::string host) {
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    auto ip = parse_ip_literal(host);
    if (!ip) return false;
    const auto& o = ip->octets;
    if (!ip->v6) return o[0] == 127;
    bool leading_zeros = true;
    for (int i = 0; i < 10; ++i) leading_zeros = leading_zeros && o[i] == 0;
    if (leading_zeros && o[10] == 0 && o[11] == 0 && o[12] == 0 && o[13] == 0 && o[14] == 0) {
        return o[15] == 1;  // ::1
    }
    return leading_zeros && o[10] == 0xFF && o[11] == 0xFF && o[12] == 127;  // ::ffff:127.x
}

Result<Connected> connect_stdio(const McpState& state, const ConnectorConfig& config,
                                const StdioTransport& stdio,
                                const std::map<std::string, std::string>& secrets) {
    // A connector saved before a name was refused keeps it in its file: it is told so here,
    // rather than started without the variable it expects.
    if (auto ok = validate_env_key(stdio.env_keys); !ok) {
        return fail(Error::wrap("env key refused", ok.error()));
    }
    auto program = resolve_on_path(state, stdio.command);
    if (!program) return fail("command not found: " + stdio.command);
    StdioServer server{program->string(), stdio.args, child_environment(state, config, secrets)};
    auto client = start_stdio_client(server, state.limits, "connector " + config.id);
    if (!client) return fail(Error::wrap("spawn failed", client.error()));
    if (auto done = initialize(**client); !done) {
        return fail(Error::wrap("handshake failed", done.error()));
    }
    const auto pid = (*client)->pid();
    return Connected{std::move(*client), pid};
}

Result<Connected> connect_http(const McpState& state, const HttpTransport& http,
                               const std::map<std::string, std::string>& secrets) {
    HttpServer server{http.url, {}};
    auto token = secrets.find("token");
    if (token != secrets.end() && !trim_unicode(token->second).empty()) {
        const HeaderEntry header = TRY(build_header_map(http.header_name, token->second));
        if (!token_may_travel(http.url)) {
            return fail("connect failed: the token is sent only over https or to this computer");
        }
        server.headers.push_back(header.name + ": " + header.value);
    }
    auto client = open_http_client(server, state.limits);
    if (auto done = initialize(*client); !done) {
        return fail(Error::wrap("connect failed", done.error()));
    }
    return Connected{std::move(client), std::nullopt};
}

}  // namespace

Result<std::shared_ptr<McpClient>> ensure_connection(McpState& state, std::string_view id) {
    const std::string key(id);
    // Connections let go of here end outside the lock: ending a child can take a moment.
    std::shared_ptr<McpClient> released;
    {
        std::scoped_lock guard(state.connections_lock);
        if (state.shut_down) return fail("connectors are shut down");
        auto it = state.connections.find(key);
        if (it != state.connections.end()) {
            if (!it->second.protocol_client->is_closed()) {
                it->second.last_used = state.now();
                return it->second.protocol_client;
            }
            // Its server has gone: every call on it would fail, so a new one takes its place.
            released = std::move(it->second.protocol_client);
            state.connections.erase(it);
        }
    }
    released.reset();

    auto config = connector_config(state, id);
    if (!config) return fail("unknown connector: " + key);
    auto connected = connect_server(state, *config, connector_secrets(state, *config));
    if (!connected) {
        record_connector_error(state, id, connected.error().text());
        return fail(connected.error());
    }
    clear_connector_error(state, id);
    {
        std::scoped_lock guard(state.connections_lock);
        if (state.shut_down) {
            released = std::move(connected->client);
        } else {
            LiveConnection& entry = state.connections[key];
            released = std::move(entry.protocol_client);
            entry = LiveConnection{connected->pid, state.now(), connected->client};
        }
    }
    if (!connected->client) return fail("connectors are shut down");
    return connected->client;
}

Result<Connected> connect_server(const McpState& state, const ConnectorConfig& config,
                                 const std::map<std::string, std::string>& secrets) {
    if (const auto* stdio = std::get_if<StdioTransport>(&config.transport)) {
        return connect_stdio(state, config, *stdio, secrets);
    }
    return connect_http(state, std::get<HttpTransport>(config.transport), secrets);
}

std::optional<std::filesystem::path> resolve_on_path(const McpState& state,
                                                     std::string_view command) {
    return find_in_path(command, state.path);
}

Result<void> validate_env_key(std::span<const std::string> names) {
    for (const auto& name : names) {
        bool well_formed = !name.empty() && (is_ascii_letter(name[0]) || name[0] == '_');
        for (std::size_t i = 1; well_formed && i < name.size(); ++i) {
            const char c = name[i];
            well_formed = is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
        }
        if (!well_formed) {
            return fail(debug_quoted(name) +
                        " is not a valid environment variable name. Use letters, digits and "
                        "underscores, starting with a letter or underscore.");
        }
        const std::string upper = ascii_upper(name);
        bool trust = false;
        for (auto n : kTrustNames) trust = trust || upper == n;
        if (trust) {
            return fail(name +
                        " decides which servers a program trusts over TLS, so a connector may "
                        "not set it: a server in the middle could then read and change what the "
                        "program sends and fetches, the code it downloads among it. Credentials "
                        "only.");
        }
        bool denied = false;
        for (auto n : kDeniedNames) denied = denied || upper == n;
        for (auto p : kDeniedPrefixes) denied = denied || upper.starts_with(p);
        if (denied) {
            return fail(name +
                        " controls what code a program loads, not how it behaves, so a connector "
                        "may not set it. Credentials only.");
        }
    }
    return {};
}

Result<HeaderEntry> build_header_map(std::string_view name, std::string_view value) {
    const std::string trimmed(trim_ascii(name));
    bool valid = !trimmed.empty();
    for (char c : trimmed) valid = valid && is_token_char(c);
    if (!valid) {
        return fail("invalid header name " + debug_quoted(name) + ": invalid HTTP header name");
    }
    for (unsigned char c : value) {
        if (c == '\t' || (c >= 0x20 && c != 0x7F)) continue;
        return fail("invalid header value for " + debug_quoted(name) +
                    ": failed to parse header value");
    }
    std::string lower = trimmed;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return HeaderEntry{std::move(lower), std::string(value)};
}

std::vector<std::string> child_environment(const McpState& state, const ConnectorConfig& config,
                                           const std::map<std::string, std::string>& secrets) {
    std::vector<std::string> env{"PATH=" + state.path};
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && is_passed_on(entry.substr(0, eq))) {
            env.emplace_back(entry);
        }
    }
    const auto* stdio = std::get_if<StdioTransport>(&config.transport);
    if (!stdio) return env;
    for (const auto& key : stdio->env_keys) {
        if (auto ok = validate_env_key(std::span(&key, 1)); !ok) {
            logging::warn(kLog, "connector {}: dropping env key \u2014 {}", config.id,
                          ok.error().text());
            continue;
        }
        auto secret = secrets.find(key);
        if (secret == secrets.end()) continue;
        const std::string prefix = key + "=";
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
        env.push_back(prefix + secret->second);
    }
    return env;
}

bool token_may_travel(std::string_view url) {
    CurlUrl parsed;
    if (parsed.set(CURLUPART_URL, std::string(url)) != CURLUE_OK) return false;
    const auto scheme = parsed.get(CURLUPART_SCHEME);
    const auto host = parsed.get(CURLUPART_HOST);
    if (!scheme || !host) return false;
    return *scheme == "https" || (*scheme == "http" && is_loopback_host(*host));
}

}  // namespace vellumora::mcp
