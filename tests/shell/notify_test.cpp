// The notification service and its commands, through the in-process host: channels switched by
// settings, the Telegram channel against an HTTPS fake, the e-mail channel against an SMTP fake
// with STARTTLS, the secrets in a credential store.

#include "shell/notify.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "db/settings.hpp"
#include "fakes/dbus_fakes.hpp"
#include "fakes/tls_fakes.hpp"
#include "host/setup.hpp"
#include "platform/headless/services.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/secret_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace vellumora::shell {
namespace {

using testing::FakeSmtp;
using testing::FakeTelegram;
using testing::TestCertificates;

// Sends test notifications through an in-process host and checks the result of each channel tried,
// along with what the fake servers saw. start() registers the credential store, the recording
// notifier and the network settings before the host is set up; tests then write settings to the
// database and secrets through the commands. Every send reads these anew, so one test can change a
// setting and send again. The order is therefore start(), then telegram_on() or email_on(), then
// send_test(). Later tests use the keyring, the desktop notification service and the URL and port
// helpers directly.
class NotifyTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
#ifndef VELLUMORA_DEVELOPMENT
        // Skipping in SetUp keeps the test body from running, but TearDown still runs and has to
        // cope with a null host.
        GTEST_SKIP() << "the fakes' address and authority can only be set in a development build";
#endif
        // Made afresh for each test. The fakes present these certificates, and start() makes the
        // host trust their authority.
        certs = TestCertificates::create(dir->path());
        ASSERT_TRUE(certs.error.empty()) << certs.error;
    }
    void TearDown() override {
        // The host goes before the base class tears down the temporary home it was using.
        host.reset();
        TempHomeTest::TearDown();
    }

    // A host whose credential store is `store` (in memory unless given).
    void start(std::shared_ptr<platform::CredentialStore> store = nullptr,
               std::string telegram_base = "") {
        // The new host is built before the assignment drops an old one, so a test that restarts
        // must reset host itself first.
        host = std::make_unique<host::Host>();
        secrets = store ? store : memory;
        auto& states = host->app().states();
        states.manage<platform::CredentialStore>(secrets);
        // The explicit type registers the notifier under its interface; left to deduction it would
        // be filed under RecordingNotifier.
        states.manage<platform::Notifier>(notifier);
        net = std::make_shared<NotifyNetwork>();
#ifdef VELLUMORA_DEVELOPMENT
        // Unless a test names a base address, Telegram requests go to a loopback port where no
        // listener is expected, so a forgotten fake can't lead to the public service.
        net->set_test_overrides(telegram_base.empty() ? "https://127.0.0.1:9" : telegram_base,
                                certs.ca_file.string());
#else
        (void)telegram_base;
#endif
        // Short limits, so that a stuck SMTP exchange fails the test within seconds. They must be
        // set after net is created, since each start() makes a new one.
        net->smtp_operation_timeout = std::chrono::seconds(5);
        net->smtp_total_timeout = std::chrono::seconds(10);
        states.manage(net);
        auto ok = host->setup();
        ASSERT_TRUE(ok) << ok.error().text();
    }
    // Writes to the database behind the commands' backs, so any text can be stored, including
    // values a settings page would not offer.
    void set(std::string_view key, std::string_view value) {
        ASSERT_TRUE(db::app_setting_set(host->app().state<AppState>().db, key, value));
    }
    // ASSERT can't be used in a function that returns a value, so a failed command is recorded
    // with EXPECT and gives a null Json. A caller's is_null() then passes, but the test has
    // already failed.
    Json call(std::string_view name, Json args) {
        auto out = host->call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.body;
        return out.ok ? Json::parse(out.body) : Json();
    }
    // For commands that must fail; the body is then the error text.
    std::string reject(std::string_view name, Json args) {
        auto out = host->call(name, std::move(args));
        EXPECT_FALSE(out.ok) << out.body;
        return out.body;
    }
    Json send_test() { return call("notify_send_test", {{"title", "T"}, {"body", "B"}}); }
    void telegram_on(const std::string& token, const std::string& chat_id) {
        set("notify_local_enabled", "false");
        set("notify_telegram_enabled", "true");
        set("notify_telegram_chat_id", chat_id);
        // The token goes through the command, which trims it, while the chat ID is written as a
        // plain setting. The local channel is switched off above, so Telegram's entry comes first
        // in the results.
        ASSERT_TRUE(
            call("notify_set_secret", {{"channel", "telegram"}, {"value", token}}).is_null());
    }
    void email_on(int port) {
        set("notify_email_enabled", "true");
        set("notify_email_from", "Learner <me@example.com>");
        set("notify_email_to", "you@example.org");
        set("notify_email_smtp_host", "127.0.0.1");
        set("notify_email_smtp_port", std::to_string(port));
        // The spaces around the password are there to be trimmed. The local channel is left as it
        // was, so a test that wants e-mail alone must switch it off.
        ASSERT_TRUE(
            call("notify_set_secret", {{"channel", "email"}, {"value", " app-pass "}}).is_null());
    }

    TestCertificates certs;
    // Tests look into this store directly to see what the commands wrote.
    std::shared_ptr<platform::MemoryCredentialStore> memory =
        std::make_shared<platform::MemoryCredentialStore>();
    std::shared_ptr<platform::CredentialStore> secrets;
    std::shared_ptr<platform::RecordingNotifier> notifier =
        std::make_shared<platform::RecordingNotifier>();
    std::shared_ptr<NotifyNetwork> net;
    std::unique_ptr<host::Host> host;
};

// The expected result of one channel: ok follows from the absence of an error, and error is then a
// JSON null, not a missing member.
Json entry(const std::string& channel, const std::optional<std::string>& error) {
    return Json{
        {"channel", channel}, {"ok", !error}, {"error", error ? Json(*error) : Json(nullptr)}};
}

TEST_F(NotifyTest, SwitchesDecideWhichChannelsAreTried) {
    start();
    // With no settings stored, the local channel is on and the other two are off.
    EXPECT_EQ(send_test(), Json::array({entry("local", std::nullopt)}));
    ASSERT_EQ(notifier->shown().size(), 1u);
    EXPECT_EQ(notifier->shown()[0], std::make_pair(std::string("T"), std::string("B")));

    // None of these switch the local channel off: the text has to be exactly "false". Below,
    // "True" and "1" likewise fail to switch the other two on.
    for (const char* almost : {"False", "0", " false"}) {
        set("notify_local_enabled", almost);
        EXPECT_EQ(send_test().size(), 1u) << almost;
    }
    set("notify_local_enabled", "false");
    set("notify_telegram_enabled", "True");
    set("notify_email_enabled", "1");
    // No channel switched on gives an empty array, not an error.
    EXPECT_EQ(send_test(), Json::array());

    notifier->set_failure("no server");
    set("notify_local_enabled", "true");
    EXPECT_EQ(send_test(), Json::array({entry("local", "local notification: no server")}));
}

TEST_F(NotifyTest, StatusWithNothingSet) {
    start();
    set("notify_telegram_enabled", "true");
    set("notify_email_smtp_host", "   ");
    const Json status = call("notify_status", Json::object());
    // Parsing sorts the members by name, so this comparison fixes the values and the raw body
    // below fixes the order. The blank host set above counts as unset and gives way to the
    // default.
    EXPECT_EQ(status.dump(),
              R"({"email":{"configured":false,"enabled":false,"from":"","password_set":false,)"
              R"("smtp_host":"smtp.gmail.com","smtp_port":587,"to":""},"local_enabled":true,)"
              R"("telegram":{"chat_id":"","configured":false,"enabled":true,"token_set":false}})");
    // Member order as the page expects it.
    auto raw = host->call("notify_status", Json::object());
    EXPECT_EQ(
        raw.body,
        R"({"local_enabled":true,"telegram":{"enabled":true,"chat_id":"","token_set":false,"configured":false},)"
        R"("email":{"enabled":false,"from":"","to":"","smtp_host":"smtp.gmail.com","smtp_port":587,)"
        R"("password_set":false,"configured":false}})");
}

TEST_F(NotifyTest, TelegramWithNothingSetSendsNoRequest) {
    FakeTelegram telegram(certs);
    start(nullptr, telegram.base_url());
    set("notify_local_enabled", "false");
    set("notify_telegram_enabled", "true");
    EXPECT_EQ(send_test(), Json::array({entry("telegram", "missing: bot token, chat ID")}));
    set("notify_telegram_chat_id", "   ");
    ASSERT_TRUE(call("notify_set_secret", {{"channel", "telegram"}, {"value", "  "}}).is_null());
    // A blank secret is stored as an empty text, not refused or removed, and an empty text still
    // counts as missing.
    EXPECT_EQ(memory->entries().at("notify_telegram_token"), "");
    EXPECT_EQ(send_test(), Json::array({entry("telegram", "missing: bot token, chat ID")}));
    // What is missing is found before any connection is made, even with the channel switched on.
    EXPECT_TRUE(telegram.requests().empty());
}

TEST_F(NotifyTest, TelegramSendsTheChatIdAsStoredOverVerifiedTls) {
    FakeTelegram telegram(certs);
    start(nullptr, telegram.base_url());
    // The two values are treated differently: the token loses its outer spaces, the chat ID keeps
    // them, as the path and the body below show.
    telegram_on("  123456:AA-bb_cc  ", " -1001 ");
    EXPECT_EQ(send_test(), Json::array({entry("telegram", std::nullopt)}));
    auto requests = telegram.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/bot123456:AA-bb_cc/sendMessage");
    EXPECT_EQ(requests[0].content_type, "application/json");
    // Title and body travel as one text, joined by a line break.
    EXPECT_EQ(Json::parse(requests[0].body), (Json{{"chat_id", " -1001 "}, {"text", "T\nB"}}));
}

TEST_F(NotifyTest, TelegramAnswersBecomeResults) {
    // The answer's "ok" member decides, not the HTTP status: a 500 with true is a success, and a
    // 200 with the text "true" is a failure. A description that is absent or not a text becomes
    // "unknown error".
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> error;
    } cases[] = {
        {400, R"({"ok":false})", "telegram API (400 Bad Request): unknown error"},
        {403, R"({"ok":false,"description":"Forbidden: bot was blocked"})",
         "telegram API (403 Forbidden): Forbidden: bot was blocked"},
        {200, R"({"ok":"true","description":7})", "telegram API (200 OK): unknown error"},
        {500, R"({"ok":true})", std::nullopt},
    };
    FakeTelegram telegram(certs);
    start(nullptr, telegram.base_url());
    telegram_on("1:tok", "42");
    for (const auto& c : cases) {
        // The same host and fake serve all cases, so the answer is replaced before each send.
        telegram.reply(c.status, c.body);
        EXPECT_EQ(send_test(), Json::array({entry("telegram", c.error)})) << c.body;
    }
    telegram.reply(200, "not json");
    const Json bad = send_test();
    // A body that isn't JSON gets a prefix of its own; the parser's wording after it is left open.
    EXPECT_EQ(bad[0]["error"].get<std::string>().rfind("telegram response: ", 0), 0u) << bad;
}

TEST_F(NotifyTest, TelegramTransportFailuresNeverShowTheToken) {
    start(nullptr, "https://127.0.0.1:9");  // nothing listens there
    telegram_on("777:SECRET-TOKEN", "42");
    // The token is part of the request's path, so an error that quoted the URL would show it. Both
    // sides of its colon are looked for.
    const std::string error = send_test()[0]["error"].get<std::string>();
    EXPECT_EQ(error.rfind("telegram request: ", 0), 0u) << error;
    EXPECT_EQ(error.find("SECRET-TOKEN"), std::string::npos) << error;
    EXPECT_EQ(error.find("777"), std::string::npos) << error;
}

TEST_F(NotifyTest, TelegramPeerFromAnUntrustedAuthorityIsRefused) {
    // A second authority, made in another directory than the first. The host still trusts the one
    // from SetUp, so this fake's certificate can't be verified.
    auto other = TestCertificates::create(home());
    ASSERT_TRUE(other.error.empty()) << other.error;
    FakeTelegram untrusted(other);
    start(nullptr, untrusted.base_url());
    telegram_on("777:SECRET-TOKEN", "42");
    const std::string error = send_test()[0]["error"].get<std::string>();
    EXPECT_EQ(error.rfind("telegram request: ", 0), 0u) << error;
    // The TLS handshake fails before any HTTP is sent, so the token in the path doesn't reach the
    // peer either.
    EXPECT_TRUE(untrusted.requests().empty());
}

// A peer that takes the connection and never says a word.
class SilentPeer {
  public:
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. There is no
    // accept(): the kernel completes connections into the listen queue by itself, so a client
    // connects and then waits for bytes that don't come.
    SilentPeer() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(fd, 8);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentPeer() { close(fd); }
    int fd = -1;
    int port = 0;
};

TEST_F(NotifyTest, HungPeersAreCutOffByTimeouts) {
    SilentPeer peer;
    start(nullptr, "https://127.0.0.1:" + std::to_string(peer.port));
    // start() has already put its own limits into net, so these replace them afterwards. Both
    // channels use the one silent port, and each runs into its own limit.
    net->telegram_total_timeout = std::chrono::milliseconds(800);
    net->smtp_operation_timeout = std::chrono::seconds(1);
    net->smtp_total_timeout = std::chrono::milliseconds(1500);
    telegram_on("1:tok", "42");
    email_on(peer.port);
    // Without the limits this call would never come back.
    const Json r = send_test();
    // Two entries, because telegram_on() switched the local channel off. Telegram's timeout
    // doesn't keep the e-mail channel from being tried.
    ASSERT_EQ(r.size(), 2u) << r;
    EXPECT_EQ(r[0]["error"].get<std::string>().rfind("telegram request: ", 0), 0u) << r;
    EXPECT_EQ(r[1]["error"].get<std::string>().rfind("smtp send: ", 0), 0u) << r;
}

TEST_F(NotifyTest, EmailGoesThroughStartTlsWithAuthPlain) {
    FakeSmtp smtp(certs, {});
    start();
    set("notify_local_enabled", "false");
    email_on(smtp.port());
    // The title carries a line break followed by what looks like a header, and the body a two-byte
    // UTF-8 character.
    EXPECT_EQ(call("notify_send_test",
                   {{"title", "Line\r\nBcc: evil@example.com"}, {"body", "Body text \xC3\xA9"}}),
              Json::array({entry("email", std::nullopt)}));
    // The client can be done before the fake has filed its session, so wait before reading it.
    ASSERT_TRUE(smtp.wait_for_sessions(1));
    auto sessions = smtp.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_TRUE(s.tls);
    EXPECT_TRUE(s.accepted);
    EXPECT_EQ(s.mechanism, "PLAIN");
    // The login name is the sender setting as it stands, display name included, while the envelope
    // below uses the bare address.
    EXPECT_EQ(s.user, "Learner <me@example.com>");
    EXPECT_EQ(s.password, "app-pass");
    EXPECT_EQ(s.mail_from, "<me@example.com>");
    ASSERT_EQ(s.rcpt_to.size(), 1u);
    EXPECT_EQ(s.rcpt_to[0], "<you@example.org>");
    EXPECT_FALSE(s.ehlo.empty());
    EXPECT_NE(s.data.find("From: \"Learner\" <me@example.com>\r\n"), std::string::npos) << s.data;
    EXPECT_NE(s.data.find("To: <you@example.org>\r\n"), std::string::npos) << s.data;
    EXPECT_NE(s.data.find("Date: "), std::string::npos);
    // A line break in the title cannot start a header of its own.
    EXPECT_EQ(s.data.find("\r\nBcc:"), std::string::npos) << s.data;
    // The subject goes out as a Base64 encoded word, which leaves no raw line break in the header.
    EXPECT_NE(s.data.find("Subject: =?UTF-8?B?"), std::string::npos) << s.data;
}

TEST_F(NotifyTest, EmailUsesLoginWhenPlainIsNotOffered) {
    // CRAM-MD5 is listed first but passed over; LOGIN is used because PLAIN is absent.
    FakeSmtp smtp(certs, {.offer_starttls = true, .auth_mechanisms = "CRAM-MD5 LOGIN"});
    start();
    set("notify_local_enabled", "false");
    email_on(smtp.port());
    EXPECT_EQ(send_test(), Json::array({entry("email", std::nullopt)}));
    ASSERT_TRUE(smtp.wait_for_sessions(1));
    EXPECT_EQ(smtp.sessions()[0].mechanism, "LOGIN");
    EXPECT_EQ(smtp.sessions()[0].password, "app-pass");
}

TEST_F(NotifyTest, ServerWithoutStartTlsFailsOnlyTheEmailChannel) {
    FakeSmtp smtp(certs, {.offer_starttls = false});
    FakeTelegram telegram(certs);
    start(nullptr, telegram.base_url());
    // This switches the local channel off, so the line that switches it on again has to come after
    // it.
    telegram_on("1:tok", "42");
    set("notify_local_enabled", "true");
    email_on(smtp.port());
    const Json r = send_test();
    // Results come in a fixed order, local, Telegram, e-mail, and a failure in the last leaves the
    // other two entries as successes.
    ASSERT_EQ(r.size(), 3u) << r;
    EXPECT_EQ(r[0], entry("local", std::nullopt));
    EXPECT_EQ(r[1], entry("telegram", std::nullopt));
    EXPECT_EQ(r[2]["channel"], "email");
    EXPECT_EQ(r[2]["error"].get<std::string>().rfind("smtp send: ", 0), 0u) << r;
    ASSERT_TRUE(smtp.wait_for_sessions(1));
    // The password must wait for an encrypted connection. With no STARTTLS on offer the attempt
    // ends before the login.
    EXPECT_TRUE(smtp.sessions()[0].password.empty());  // nothing was sent in the clear
    EXPECT_FALSE(smtp.sessions()[0].accepted);
}

TEST_F(NotifyTest, EmailAddressAndHostErrors) {
    start();
    set("notify_local_enabled", "false");
    // No fake listens here: each of these errors has to come from the settings themselves. One
    // value is repaired before the next is broken, so each prefix points at a single cause.
    email_on(2525);
    set("notify_email_from", "not an address");
    EXPECT_EQ(send_test()[0]["error"].get<std::string>().rfind("sender address: ", 0), 0u);
    set("notify_email_from", "me@example.com");
    set("notify_email_to", "you@");
    EXPECT_EQ(send_test()[0]["error"].get<std::string>().rfind("recipient: ", 0), 0u);
    set("notify_email_to", "you@example.org");
    set("notify_email_smtp_host", "mail.example.com/evil?x");
    EXPECT_EQ(send_test()[0]["error"].get<std::string>().rfind("smtp relay: ", 0), 0u);
    set("notify_email_to", " ");
    ASSERT_TRUE(call("notify_clear_secret", {{"channel", "email"}}).is_null());
    // The bad host is still set but goes unmentioned, so missing values are reported before the
    // host is looked at, and together in one text.
    EXPECT_EQ(send_test(), Json::array({entry("email", "missing: recipient, app password")}));
}

TEST(SmtpPort, SettingsText) {
    // Outer spaces and a leading plus are accepted, so " 25 " gives 25 and "+465" gives 465. Zero,
    // a minus sign, trailing letters, an absent text or a number above 65535 fall back to 587;
    // 65535 itself still counts.
    struct Case {
        std::optional<std::string> text;
        std::uint16_t port;
    } cases[] = {{std::nullopt, 587}, {"0", 587},      {"70000", 587}, {"abc", 587},
                 {"25x", 587},        {" 25 ", 25},    {"+465", 465},  {"", 587},
                 {"-25", 587},        {"65535", 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_smtp_port(c.text), c.port) << c.text.value_or("<absent>");
}

TEST_F(NotifyTest, SecretCommands) {
    start();
    // The local channel exists but has no secret, so it is refused just like a made-up name, and
    // the store stays empty.
    EXPECT_EQ(reject("notify_set_secret", {{"channel", "local"}, {"value", "x"}}),
              "unknown channel: local");
    EXPECT_EQ(reject("notify_clear_secret", {{"channel", "sms"}}), "unknown channel: sms");
    EXPECT_TRUE(memory->entries().empty());
    // Clearing a secret that was not stored is a success.
    EXPECT_TRUE(call("notify_clear_secret", {{"channel", "telegram"}}).is_null());
    ASSERT_TRUE(call("notify_set_secret", {{"channel", "email"}, {"value", "\t pw \n"}}).is_null());
    // Tabs and line breaks are trimmed as well as spaces.
    EXPECT_EQ(memory->entries().at("notify_email_password"), "pw");
    EXPECT_TRUE(call("notify_status", Json::object())["email"]["password_set"].get<bool>());
    // From here the store fails for reads and writes alike. Setting a secret reports it, while the
    // status below still answers.
    memory->set_failure("Platform secure storage failure: locked");
    EXPECT_EQ(reject("notify_set_secret", {{"channel", "email"}, {"value", "x"}}),
              "keyring set: Platform secure storage failure: locked");
    // A store that cannot be read counts as "not set".
    EXPECT_FALSE(call("notify_status", Json::object())["email"]["password_set"].get<bool>());
}

TEST_F(NotifyTest, SecretsSurviveARestartInTheRealKeyring) {
    VELLUMORA_REQUIRE_KEYRING();
    // The keyring outlives a test run, so a token left from an earlier one is erased first,
    // whether or not there was one.
    auto keyring = std::make_shared<platform::SecretServiceStore>();
    (void)keyring->erase("notify_telegram_token");
    start(keyring);
    ASSERT_TRUE(
        call("notify_set_secret", {{"channel", "telegram"}, {"value", " 42:real "}}).is_null());
    // Drops the first host before the second is built, as a restart would.
    host.reset();

    // A new store object and a new host share no memory with the first pair, so the token can only
    // come from the keyring.
    start(std::make_shared<platform::SecretServiceStore>());
    EXPECT_TRUE(call("notify_status", Json::object())["telegram"]["token_set"].get<bool>());
    // Read past the host through a third store, which shows the trimmed text that was really
    // saved.
    EXPECT_EQ(platform::SecretServiceStore().read("notify_telegram_token").value(),
              std::optional<std::string>("42:real"));
    ASSERT_TRUE(call("notify_clear_secret", {{"channel", "telegram"}}).is_null());
    EXPECT_FALSE(call("notify_status", Json::object())["telegram"]["token_set"].get<bool>());
    // An absent entry reads as a success holding no value, not as an error. Clearing also leaves
    // the keyring without the test's token.
    EXPECT_FALSE(platform::SecretServiceStore().read("notify_telegram_token").value().has_value());
}

TEST(LocalNotification, ReachesTheDesktopNotificationService) {
    VELLUMORA_REQUIRE_SESSION_BUS();
    // The notifier outlives the fake below, whose block ends so that it leaves the bus and the
    // same notifier then meets an absent service.
    platform::LibnotifyNotifier notifier;
    {
        testing::FakeNotifications fake;
        ASSERT_TRUE(fake.ready());
        auto shown = notify_local(notifier, "Time to review", "You have 3 card(s) due for review.");
        ASSERT_TRUE(shown) << shown.error().text();
        auto calls = fake.calls();
        // The client may ask the service other things, such as its capabilities, so only the
        // Notify calls are counted.
        std::vector<testing::DbusFake::Call> notifies;
        for (const auto& c : calls) {
            if (c.method == "Notify") notifies.push_back(c);
        }
        ASSERT_EQ(notifies.size(), 1u);
        // app name, replaces id, icon, summary, body, expiry
        ASSERT_GE(notifies[0].args.size(), 5u);
        EXPECT_EQ(notifies[0].args[3], "Time to review");
        EXPECT_EQ(notifies[0].args[4], "You have 3 card(s) due for review.");
    }
    // Makes sure the fake has really gone; otherwise the failure expected next would prove
    // nothing.
    ASSERT_TRUE(testing::SessionBus::get().has_owner("org.freedesktop.Notifications") == false);
    auto failed = notify_local(notifier, "t", "b");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text().rfind("local notification: ", 0), 0u);
}

TEST(TelegramUrl, TokenStaysOnePathSegment) {
    EXPECT_EQ(telegram_send_url("https://api.telegram.org", "12:ab-C_d"),
              "https://api.telegram.org/bot12:ab-C_d/sendMessage");
    // Slashes, the question mark and the hash are percent-encoded, so the token can't add path
    // segments or start a query. The colon, dash and underscore of an ordinary token stay as they
    // are.
    EXPECT_EQ(telegram_send_url("https://api.telegram.org", "1/../../x?y#"),
              "https://api.telegram.org/bot1%2F..%2F..%2Fx%3Fy%23/sendMessage");
    EXPECT_EQ(std::string(kTelegramApiBase), "https://api.telegram.org");
    // Without an override a new NotifyNetwork points at the public API.
    EXPECT_EQ(NotifyNetwork{}.telegram_base(), "https://api.telegram.org");
}

}  // namespace
}  // namespace vellumora::shell
