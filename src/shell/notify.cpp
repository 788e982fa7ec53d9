/*
 * Delivers a title and body through up to three channels: the desktop notifier, a Telegram bot and
 * SMTP mail. notify_send() reads each channel's settings, reports an enabled but incomplete
 * channel as failed, and fetches the secret only when it is about to send. A failure in one
 * channel becomes its result entry and does not stop the next. notify_status_of() uses the same
 * config and missing-field functions, so the status and the sender agree on what counts as
 * complete. The config structs say only whether a secret is set, not what it is.
 */
#include "shell/notify.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/base64.hpp"
#include "core/curl_handle.hpp"
#include "core/http_client.hpp"
#include "core/http_status.hpp"
#include "core/text.hpp"
#include "db/settings.hpp"
#include "platform/credential_store.hpp"
#include "platform/notifier.hpp"

namespace vellumora::shell {
namespace {

bool blank(std::string_view s) { return trim_ascii(s).empty(); }

// A failed read, an absent entry and a value of only whitespace all count as not set, so a keyring
// error shows up as a missing field rather than as an error of its own.
bool secret_set(platform::CredentialStore& secrets, std::string_view entry) {
    auto v = platform::keyring_get(secrets, entry);
    return v && *v && !blank(**v);
}

// Returns the secret as stored, surrounding whitespace included. A failed read and an absent entry
// both give an empty string, so callers check token_set or password_set first.
std::string secret_or_empty(platform::CredentialStore& secrets, std::string_view entry) {
    auto v = platform::keyring_get(secrets, entry);
    if (!v || !*v) return {};
    return std::move(**v);
}

// `text` with every copy of `secret` taken out.
std::string without_secret(std::string text, std::string_view secret) {
    // An empty secret would be found at every position and the loop would never end, hence the
    // test.
    if (!secret.empty()) {
        for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos)) {
            text.replace(pos, secret.size(), "***");
        }
    }
    return text;
}

// The mail client's description of a failure, with every copy of `secret` taken out.
std::string curl_error(CURLcode code, const char* errbuf, std::string_view secret) {
    return without_secret(curl::error_text(code, errbuf), secret);
}

// True for bytes 0x20 to 0x7E only, so tabs, line breaks, DEL and any UTF-8 multibyte character
// fail; an empty string passes.
bool plain_header_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

// A header value as RFC 2047 encoded words when it holds anything but printable ASCII, so a
// line break in a title can never start a header of its own.
std::string header_text(std::string_view s) {
    if (plain_header_text(s)) return std::string(s);
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // 45 bytes become 60 base64 characters, and with the 12 characters of framing a word is 72
        // long, within the 75 that RFC 2047 allows. In a text of two-byte characters the cut at 45
        // falls inside one, so it moves back to 44 and the word holds 22 characters.
        std::size_t end = std::min(s.size(), i + 45);
        // Never cut a UTF-8 sequence in two.
        while (end < s.size() && end > i && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        // Folds the header: the line break and space continue it on a new line, and mail readers
        // drop the whitespace between adjacent encoded words, so the text joins up again.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64_encode(s.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

// A parsed mail address: the display name without its quotes, empty when none was given, and the
// bare address without angle brackets.
struct Mailbox {
    std::string name;
    std::string address;
};

// Accepts user@domain alone or after a display name, as in "Home" <user@domain>, which gives the
// name Home. This is a check of form that keeps both parts fit for the headers and the SMTP
// envelope; it does not tell whether the address exists.
Result<Mailbox> parse_mailbox(std::string_view text) {
    std::string s = std::string(trim_ascii(text));
    Mailbox m;
    if (const auto lt = s.find('<'); lt != std::string::npos) {
        // s holds at least the '<' here, so back() is valid.
        if (s.back() != '>') return fail("invalid mailbox: missing '>'");
        m.name = std::string(trim_ascii(s.substr(0, lt)));
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (m.name.size() >= 2 && m.name.front() == '"' && m.name.back() == '"') {
            m.name = m.name.substr(1, m.name.size() - 2);
        }
        // The count leaves out everything up to '<' and the final '>': for "A <u@d>", size 7 and
        // lt 2 give substr(3, 3), which is "u@d".
        m.address = std::string(trim_ascii(s.substr(lt + 1, s.size() - lt - 2)));
    } else {
        m.address = s;
    }
    if (m.address.empty()) return fail("invalid mailbox: empty address");
    const auto at = m.address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == m.address.size()) {
        return fail(fmt::format("invalid mailbox: '{}' is not an address of the form user@domain",
                                m.address));
    }
    // Spaces, control characters and brackets would break out of the <...> written around the
    // address in the headers and the envelope. Bytes above 0x7F are let through.
    for (char c : m.address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' ||
            c == ';' || c == '\\' || c == '"' || c == '[' || c == ']') {
            return fail(fmt::format(
                "invalid mailbox: '{}' contains a character not allowed in an address", m.address));
        }
    }
    // A line break would start a new header line and a quote would end the quoted name that
    // format_mailbox writes. Non-ASCII bytes pass here and are encoded there.
    for (char c : m.name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') {
            return fail("invalid mailbox: the display name contains a character not allowed in it");
        }
    }
    return m;
}

// A plain name is quoted, so a comma in it does not split the header into two addresses. An
// encoded name stays unquoted, because encoded words are not decoded inside a quoted string.
std::string format_mailbox(const Mailbox& m) {
    if (m.name.empty()) return "<" + m.address + ">";
    const std::string name = plain_header_text(m.name) ? "\"" + m.name + "\"" : header_text(m.name);
    return name + " <" + m.address + ">";
}

std::string rfc5322_date() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    std::array<char, 64> buf{};
    std::strftime(buf.data(), buf.size(), "%a, %d %b %Y %H:%M:%S %z", &local);
    return buf.data();
}

// Builds the whole message, headers first, with a blank line before the body. Base64 keeps the
// body plain ASCII whatever its text holds and allows short lines: a body of 100 bytes encodes to
// 136 characters, written as lines of 76 and 60. An empty body leaves the headers alone.
std::string build_message(const Mailbox& from, const Mailbox& to, const std::string& subject,
                          const std::string& body) {
    std::string msg;
    msg += "Date: " + rfc5322_date() + "\r\n";
    msg += "From: " + format_mailbox(from) + "\r\n";
    msg += "To: " + format_mailbox(to) + "\r\n";
    msg += "Subject: " + header_text(subject) + "\r\n";
    msg += "MIME-Version: 1.0\r\n";
    msg += "Content-Type: text/plain; charset=utf-8\r\n";
    msg += "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string encoded = base64_encode(body);
    for (std::size_t i = 0; i < encoded.size(); i += 76) msg += encoded.substr(i, 76) + "\r\n";
    return msg;
}

// Checks characters and lengths without any lookup. The name goes into the SMTP URL unescaped, so
// a '/', '@' or ':' outside brackets has to be refused or it would change what the URL means.
bool valid_server_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {
        // A bracketed address literal needs at least two characters inside, so "[::]" passes and
        // "[]" does not. Only its character set is checked, not whether it forms a valid address.
        if (host.back() != ']' || host.size() < 4) return false;
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
    }
    std::size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            // Refuses an empty label, as in ".a" or "a..b"; the final test on label refuses a
            // trailing dot.
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
        if (++label > 63) return false;
    }
    return label > 0;
}

// The greeting name: this computer's host name, or the address literal of 127.0.0.1.
std::string ehlo_name() {
    std::array<char, 256> buf{};
    // One byte is held back so the zero-filled buffer stays terminated even when the host name is
    // cut short. A name that fails the check falls through to the literal.
    if (gethostname(buf.data(), buf.size() - 1) == 0 && buf[0] != '\0' &&
        valid_server_name(buf.data()) && buf[0] != '[') {
        return buf.data();
    }
    return "%5B127.0.0.1%5D";  // "[127.0.0.1]", percent-encoded in the URL's path
}

// A read position in a message it does not own; the string must outlive the transfer.
struct Upload {
    const std::string* data;
    std::size_t offset = 0;
};

// libcurl's read callback: hands over the next piece and advances the offset. A message of 100000
// bytes read through a 65536-byte buffer goes out as 65536, then 34464, and then 0, which tells
// libcurl that the message is complete.
std::size_t read_upload(char* out, std::size_t size, std::size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    const std::size_t len = std::min(size * n, u->data->size() - u->offset);
    std::copy_n(u->data->data() + u->offset, len, out);
    u->offset += len;
    return len;
}

// Never below 1, because libcurl takes a timeout of 0 as its default or as no limit at all.
long ms(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<std::int64_t>(1, d.count()));
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const NotifyTestResult& r) {
    j = nlohmann::ordered_json::object();
    j["channel"] = r.channel;
    j["ok"] = r.ok;
    j["error"] = r.error ? nlohmann::ordered_json(*r.error) : nlohmann::ordered_json(nullptr);
}

// The secrets appear only as the flags token_set and password_set; "configured" is separate from
// "enabled", so a complete channel that is switched off can be told from an incomplete one.
void to_json(nlohmann::ordered_json& j, const NotifyStatus& s) {
    nlohmann::ordered_json telegram = nlohmann::ordered_json::object();
    telegram["enabled"] = s.telegram.enabled;
    telegram["chat_id"] = s.telegram.chat_id;
    telegram["token_set"] = s.telegram.token_set;
    telegram["configured"] = s.telegram_configured;
    nlohmann::ordered_json email = nlohmann::ordered_json::object();
    email["enabled"] = s.email.enabled;
    email["from"] = s.email.from;
    email["to"] = s.email.to;
    email["smtp_host"] = s.email.smtp_host;
    email["smtp_port"] = s.email.smtp_port;
    email["password_set"] = s.email.password_set;
    email["configured"] = s.email_configured;
    j = nlohmann::ordered_json::object();
    j["local_enabled"] = s.local_enabled;
    j["telegram"] = std::move(telegram);
    j["email"] = std::move(email);
}

std::string NotifyNetwork::telegram_base() const {
    return telegram_base_override.empty() ? std::string(kTelegramApiBase) : telegram_base_override;
}

#ifdef VELLUMORA_DEVELOPMENT
void NotifyNetwork::set_test_overrides(std::string telegram_base_url, std::string ca_bundle_file) {
    telegram_base_override = std::move(telegram_base_url);
    ca_bundle = std::move(ca_bundle_file);
}
#endif

// On unless the setting is exactly "false", so a missing setting means on. The Telegram and email
// channels work the other way round and need exactly "true".
bool local_notify_enabled(const AppState& state) {
    return db::app_setting_or_none(state.db, "notify_local_enabled") !=
           std::optional<std::string>("false");
}

TelegramConfig telegram_channel_config(const AppState& state, platform::CredentialStore& secrets) {
    TelegramConfig c;
    c.enabled = db::app_setting_or_none(state.db, "notify_telegram_enabled") ==
                std::optional<std::string>("true");
    c.chat_id = db::app_setting_or_none(state.db, "notify_telegram_chat_id").value_or("");
    c.token_set = secret_set(secrets, kTelegramTokenEntry);
    return c;
}

// Falls back to the default port for anything that is not a number from 1 to 65535: " +25 " gives
// 25, while "0", "70000" and "25a" give the default.
std::uint16_t parse_smtp_port(std::optional<std::string> text) {
    if (!text) return kDefaultSmtpPort;
    std::string s = std::string(trim_ascii(*text));
    std::string_view digits = s;
    // std::from_chars does not accept a leading plus, so one is taken off by hand; a second one
    // fails the digit test.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return kDefaultSmtpPort;
    }
    std::uint16_t port = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || port == 0)
        return kDefaultSmtpPort;
    return port;
}

EmailConfig email_channel_config(const AppState& state, platform::CredentialStore& secrets) {
    EmailConfig c;
    c.from = db::app_setting_or_none(state.db, "notify_email_from").value_or("");
    c.to = db::app_setting_or_none(state.db, "notify_email_to").value_or("");
    auto host = db::app_setting_or_none(state.db, "notify_email_smtp_host");
    // A host of only whitespace counts as unset and gets the default.
    c.smtp_host = (host && !blank(*host)) ? *host : std::string(kDefaultSmtpHost);
    c.smtp_port = parse_smtp_port(db::app_setting_or_none(state.db, "notify_email_smtp_port"));
    c.enabled = db::app_setting_or_none(state.db, "notify_email_enabled") ==
                std::optional<std::string>("true");
    c.password_set = secret_set(secrets, kEmailPasswordEntry);
    return c;
}

// No value means complete; otherwise the text lists what is absent, such as "missing: bot token,
// chat ID". It looks only at presence, and does not consider whether the channel is enabled.
std::optional<std::string> telegram_missing_fields(const TelegramConfig& config) {
    std::vector<std::string> missing;
    if (!config.token_set) missing.emplace_back("bot token");
    if (blank(config.chat_id)) missing.emplace_back("chat ID");
    if (missing.empty()) return std::nullopt;
    return fmt::format("missing: {}", fmt::join(missing, ", "));
}

std::optional<std::string> email_missing_fields(const EmailConfig& config) {
    std::vector<std::string> missing;
    if (blank(config.from)) missing.emplace_back("sender address");
    if (blank(config.to)) missing.emplace_back("recipient");
    if (!config.password_set) missing.emplace_back("app password");
    if (missing.empty()) return std::nullopt;
    return fmt::format("missing: {}", fmt::join(missing, ", "));
}

// Only these two channels have a secret, so "local" is refused like an unknown name, and a caller
// cannot reach any other keyring entry through this function.
Result<std::string> channel_secret_entry(std::string_view channel) {
    if (channel == "email") return std::string(kEmailPasswordEntry);
    if (channel == "telegram") return std::string(kTelegramTokenEntry);
    return fail(fmt::format("unknown channel: {}", channel));
}

std::string telegram_send_url(std::string_view base, std::string_view token) {
    // The token is the user's text: encoded, it stays one path segment and cannot reach another
    // method or host.
    std::string encoded;
    for (char c : token) {
        const auto u = static_cast<unsigned char>(c);
        // A token "12:a/b" becomes "12:a%2Fb". A percent sign is encoded as well, so a token that
        // already looks encoded is sent literally.
        if (std::isalnum(u) || c == ':' || c == '_' || c == '-' || c == '.' || c == '~') {
            encoded += c;
        } else {
            encoded += fmt::format("%{:02X}", u);
        }
    }
    return fmt::format("{}/bot{}/sendMessage", base, encoded);
}

// Gives "404 Not Found" for a known status and the bare number for one without a reason phrase.
std::string http_status_text(long status) {
    if (auto reason = http_reason_phrase(status)) return fmt::format("{} {}", status, *reason);
    return fmt::format("{}", status);
}

NotifyStatus notify_status_of(const AppState& state, platform::CredentialStore& secrets) {
    NotifyStatus s;
    s.local_enabled = local_notify_enabled(state);
    s.telegram = telegram_channel_config(state, secrets);
    s.telegram_configured = !telegram_missing_fields(s.telegram).has_value();
    s.email = email_channel_config(state, secrets);
    s.email_configured = !email_missing_fields(s.email).has_value();
    return s;
}

Result<void> notify_local(platform::Notifier& notifier, const std::string& title,
                          const std::string& body) {
    auto shown = notifier.show(title, body);
    if (!shown) return fail(Error::wrap("local notification", shown.error()));
    return {};
}

// Success is decided by "ok": true in the JSON answer, not by the HTTP status; the status only
// goes into the error text, next to the description the API gave.
Result<void> send_telegram(const NotifyNetwork& net, const std::string& token,
                           const std::string& chat_id, const std::string& title,
                           const std::string& body) {
    const std::string url = telegram_send_url(net.telegram_base(), token);
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["chat_id"] = chat_id;
    payload["text"] = title + "\n" + body;
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {"Content-Type: application/json"};
    // The replace handler turns invalid UTF-8 in a title or body into U+FFFD; with the default
    // handler dump() would throw.
    request.body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.timeouts = {net.telegram_connect_timeout, net.telegram_total_timeout};
    request.https_only = true;
    request.ca_file = net.ca_file();
    auto reply = http_send(request);
    // The token is part of the request URL, and a transport error may quote that URL, so the text
    // is filtered before it is returned.
    if (!reply) return fail("telegram request: " + without_secret(reply.error().text(), token));
    if (reply->body_error) {
        return fail("telegram request: " + without_secret(*reply->body_error, token));
    }
    const long status = reply->status;
    const std::string& response = reply->body;
    nlohmann::json answer;
    // An answer that is not JSON, such as an HTML error page from a proxy, ends here with the
    // parser's message instead of an exception leaving the function.
    try {
        answer = nlohmann::json::parse(response);
    } catch (const nlohmann::json::exception& e) {
        return fail(fmt::format("telegram response: {}", e.what()));
    }
    if (answer.is_object()) {
        auto ok = answer.find("ok");
        if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) return {};
    }
    std::string description = "unknown error";
    if (answer.is_object()) {
        auto d = answer.find("description");
        if (d != answer.end() && d->is_string()) description = d->get<std::string>();
    }
    return fail(fmt::format("telegram API ({}): {}", http_status_text(status), description));
}

// Checks both mailboxes and the server name before any connection is made, so a settings mistake
// is reported under its own name. The call then blocks until the mail is handed over, fails or
// runs into a timeout.
Result<void> send_email(const NotifyNetwork& net, const EmailConfig& config,
                        const std::string& password, const std::string& title,
                        const std::string& body) {
    auto from = parse_mailbox(config.from);
    if (!from) return fail(Error::wrap("sender address", from.error()));
    auto to = parse_mailbox(config.to);
    if (!to) return fail(Error::wrap("recipient", to.error()));
    const std::string message = build_message(*from, *to, title, body);
    if (!valid_server_name(config.smtp_host)) {
        return fail(fmt::format("smtp relay: '{}' is not a valid server name", config.smtp_host));
    }
    CurlHandle c;
    if (c.h == nullptr) return fail("smtp relay: cannot create an SMTP client");
    // libcurl takes the path of an smtp URL as the name for the EHLO greeting, which is why
    // ehlo_name() stands there.
    const std::string url =
        fmt::format("smtp://{}:{}/{}", config.smtp_host, config.smtp_port, ehlo_name());
    const std::string mail_from = "<" + from->address + ">";
    // The handle's list field carries the envelope recipient here. libcurl keeps the pointer
    // rather than a copy, so the list has to stay valid until the transfer ends.
    c.headers = curl::slist_append(c.headers, ("<" + to->address + ">").c_str());
    Upload upload{&message};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl::easy_setopt(c.h, CURLOPT_URL, url.c_str());
    curl::easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "smtp");
    // STARTTLS on every port, before anything else is sent; no fallback to plain text.
    curl::easy_setopt(c.h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl::easy_setopt(c.h, CURLOPT_USERNAME, config.from.c_str());
    curl::easy_setopt(c.h, CURLOPT_PASSWORD, password.c_str());
    // Both mechanisms send the password in readable form, so they depend on the TLS requirement
    // set above.
    curl::easy_setopt(c.h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    curl::easy_setopt(c.h, CURLOPT_MAIL_FROM, mail_from.c_str());
    curl::easy_setopt(c.h, CURLOPT_MAIL_RCPT, c.headers);
    curl::easy_setopt(c.h, CURLOPT_READFUNCTION, read_upload);
    curl::easy_setopt(c.h, CURLOPT_READDATA, &upload);
    curl::easy_setopt(c.h, CURLOPT_UPLOAD, 1L);
    curl::easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for timeouts, which would affect the other threads of the
    // process.
    curl::easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, ms(net.smtp_operation_timeout));
    // This option counts whole seconds: 2500 ms becomes 2, and 500 ms would become 0, so it is
    // raised to 1.
    curl::easy_setopt(
        c.h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
        std::max<long>(1, static_cast<long>(net.smtp_operation_timeout.count() / 1000)));
    curl::easy_setopt(c.h, CURLOPT_TIMEOUT_MS, ms(net.smtp_total_timeout));
    // Without a file of its own the connection uses libcurl's default certificate store.
    if (!net.ca_file().empty()) curl::easy_setopt(c.h, CURLOPT_CAINFO, net.ca_file().c_str());
    const CURLcode rc = curl::easy_perform(c.h);
    if (rc != CURLE_OK) return fail("smtp send: " + curl_error(rc, errbuf, password));
    return {};
}

// Sends one after another on the calling thread and returns one entry per enabled channel, in the
// order local, telegram, email. Disabled channels leave no entry, so the list is empty when all
// are off.
std::vector<NotifyTestResult> notify_send(App& app, const std::string& title,
                                          const std::string& body) {
    std::vector<NotifyTestResult> results;
    // The shared pointer keeps the state alive while the sends block.
    auto state = app.states().shared<AppState>();
    auto& store = app.state<platform::CredentialStore>();
    auto& notifier = app.state<platform::Notifier>();
    // Tests point the channels at their fakes; the program uses the public addresses.
    auto net_state = app.states().try_get<NotifyNetwork>();
    const NotifyNetwork net = net_state ? *net_state : NotifyNetwork{};

    auto outcome = [&](const char* channel, const Result<void>& r) {
        results.push_back(
            NotifyTestResult{channel, r.has_value(),
                             r ? std::nullopt : std::optional<std::string>(r.error().text())});
    };

    if (local_notify_enabled(*state)) outcome("local", notify_local(notifier, title, body));
    const TelegramConfig telegram = telegram_channel_config(*state, store);
    const EmailConfig email = email_channel_config(*state, store);
    if (telegram.enabled) {
        // An enabled channel with gaps is reported as failed rather than skipped, so the user
        // learns why nothing arrived.
        if (auto missing = telegram_missing_fields(telegram)) {
            outcome("telegram", fail(*missing));
        } else {
            const std::string token = secret_or_empty(store, kTelegramTokenEntry);
            outcome("telegram", send_telegram(net, token, telegram.chat_id, title, body));
        }
    }
    if (email.enabled) {
        if (auto missing = email_missing_fields(email)) {
            outcome("email", fail(*missing));
        } else {
            const std::string password = secret_or_empty(store, kEmailPasswordEntry);
            outcome("email", send_email(net, email, password, title, body));
        }
    }
    return results;
}

}  // namespace vellumora::shell
