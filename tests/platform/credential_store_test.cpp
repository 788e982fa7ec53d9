// The credential store: limits and error texts of the access layer, and the Secret Service
// implementation against a real keyring on a private bus.

#include "platform/credential_store.hpp"

#include <cstdio>
#include <memory>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/headless/services.hpp"
#include "platform/linux/secret_service.hpp"
#include "support/session_bus.hpp"

namespace vellumora::platform {
namespace {

// The std::string constructor repeats only a single char; this also repeats a character of several
// bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(KeyringLimits, EntryNameOver513BytesIsRefusedByEveryOperation) {
    MemoryCredentialStore store;
    const std::string name(514, 'n');
    const std::string text =
        "keyring entry: Attribute 'user' is longer than platform limit of 513 chars";
    // The name is checked before the operation matters: all three give the same text with the
    // prefix "keyring entry", not their own prefixes.
    EXPECT_EQ(keyring_get(store, name).error().text(), text);
    EXPECT_EQ(keyring_set(store, name, "x").error().text(), text);
    EXPECT_EQ(keyring_delete(store, name).error().text(), text);
    // 513 bytes is the limit itself and is still accepted.
    EXPECT_TRUE(keyring_set(store, std::string(513, 'n'), "x"));
}

TEST(KeyringLimits, SecretIsMeasuredInUtf16CodeUnits) {
    MemoryCredentialStore store;
    // 640 characters outside the Basic Multilingual Plane are 1,280 UTF-16 units: the limit.
    EXPECT_TRUE(keyring_set(store, "k", repeat("\xF0\x9F\x98\x80", 640)));
    EXPECT_TRUE(keyring_set(store, "k", std::string(1280, 'a')));
    // The added "é" is two bytes in UTF-8 but one UTF-16 unit, which makes 1,281 units, one more
    // than allowed.
    auto refused = keyring_set(store, "k", std::string(1280, 'a') + "\xC3\xA9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "keyring set: Attribute 'password encoded as UTF-16' is longer than platform limit "
              "of 2560 chars");
    // The refused write left the previous secret in place.
    EXPECT_EQ(keyring_get(store, "k").value(), std::string(1280, 'a'));
}

TEST(KeyringLimits, StoreFailuresCarryTheOperationsPrefix) {
    MemoryCredentialStore store;
    // The failure stays set, so each of the following calls runs into it. Deleting reports under
    // the prefix "keyring clear", unlike the name of its function.
    store.set_failure("Platform secure storage failure: locked");
    EXPECT_EQ(keyring_get(store, "k").error().text(),
              "keyring get: Platform secure storage failure: locked");
    EXPECT_EQ(keyring_set(store, "k", "v").error().text(),
              "keyring set: Platform secure storage failure: locked");
    EXPECT_EQ(keyring_delete(store, "k").error().text(),
              "keyring clear: Platform secure storage failure: locked");
}

// Each test works on an entry named after itself, so tests do not see each other's secrets. The
// entry is deleted before the test, in case an earlier run left it behind, and again afterwards.
class SecretServiceKeyring : public ::testing::Test {
  protected:
    void SetUp() override {
        VELLUMORA_REQUIRE_KEYRING();
        name =
            std::string("test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(keyring_delete(store, name));
    }
    void TearDown() override {
        // The name is still empty when SetUp ended before setting it, and TearDown runs even then.
        // The result is dropped because a failed clean-up should not fail the test.
        if (!name.empty()) (void)keyring_delete(store, name);
    }
    SecretServiceStore store;
    std::string name;
};

TEST_F(SecretServiceKeyring, MissingEntryReadsAsNothingAndDeletesSucceed) {
    auto v = keyring_get(store, name);
    ASSERT_TRUE(v) << v.error().text();
    // An absent entry is a success holding nothing, which callers must keep apart from a failed
    // read.
    EXPECT_FALSE(v->has_value());
    EXPECT_TRUE(keyring_delete(store, name));
    EXPECT_TRUE(keyring_delete(store, name));
}

TEST_F(SecretServiceKeyring, WriteReplaceReadAndDelete) {
    // The secret mixes a two-byte character, a four-byte one and spaces, to show that the bytes
    // come back unchanged.
    const std::string secret = "p\xC3\xA4ss \xF0\x9F\x94\x91 word";
    ASSERT_TRUE(keyring_set(store, name, "first"));
    auto written = keyring_set(store, name, secret);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(keyring_get(store, name).value(), std::optional<std::string>(secret));

    // The item sits in the real keyring under the service's attributes, one item for the entry.
    const std::string cmd =
        "secret-tool search --all service com.vellumora.player entry '" + name + "' 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
    pclose(p);
    std::size_t items = 0;
    // The tool prints the object path of each item in brackets, so "[/" marks one item. Two writes
    // must leave a single item, or the second one added a copy instead of replacing the first.
    for (auto pos = out.find("[/"); pos != std::string::npos; pos = out.find("[/", pos + 1))
        ++items;
    EXPECT_EQ(items, 1u) << out;
    EXPECT_NE(out.find("secret = " + secret), std::string::npos) << out;

    ASSERT_TRUE(keyring_delete(store, name));
    EXPECT_FALSE(keyring_get(store, name).value().has_value());
}

TEST_F(SecretServiceKeyring, RefusedWriteKeepsTheOldSecret) {
    ASSERT_TRUE(keyring_set(store, name, "kept"));
    EXPECT_FALSE(keyring_set(store, name, std::string(1281, 'x')));
    EXPECT_EQ(keyring_get(store, name).value(), std::optional<std::string>("kept"));
}

// Locks the default collection for the life of the object; unlocks it again with the test
// password (a locked keyring cannot be unlocked without a prompt otherwise).
class LockedKeyring {
  public:
    // A constructor cannot use the ASSERT macros, so the outcome is left in ok, which the test has
    // to check before relying on the lock.
    LockedKeyring() {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* alias =
            call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (alias != nullptr) {
            const gchar* path = nullptr;
            // "&o" only lends a pointer into the reply, so the path is copied into the string
            // before the reply is released.
            g_variant_get(alias, "(&o)", &path);
            collection = path;
            g_variant_unref(alias);
        }
        const gchar* objects[] = {collection.c_str(), nullptr};
        GVariant* locked =
            call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", objects));
        // The service answers ReadAlias with the path "/" when there is no default collection.
        // Only a longer path names something that could be locked.
        ok = locked != nullptr && collection.size() > 1;
        if (locked != nullptr) g_variant_unref(locked);
    }
    ~LockedKeyring() {
        // A secret can only be handed over within a session, so one is opened first. "plain" means
        // that the password travels as it is, without a key exchange.
        GVariant* session = call("org.freedesktop.Secret.Service", "OpenSession",
                                 g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (session != nullptr) {
            GVariant* output = nullptr;
            const gchar* path = nullptr;
            g_variant_get(session, "(v&o)", &output, &path);
            const std::string pw = testing::SessionBus::kKeyringPassword;
            // The four parts are the session path, the parameters, which are empty for a plain
            // session, the password bytes and the content type. The path is borrowed from the
            // session reply, so that reply is released only at the end.
            GVariant* secret = g_variant_new(
                "(o@ay@ays)", path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pw.data(), pw.size(), 1),
                "text/plain");
            // An interface of GNOME Keyring itself, not of the Secret Service API. It takes the
            // password in the call, so no prompt appears.
            GVariant* unlocked = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                      "UnlockWithMasterPassword",
                                      g_variant_new("(o@(oayays))", collection.c_str(), secret));
            EXPECT_NE(unlocked, nullptr) << "the test keyring stays locked";
            if (unlocked != nullptr) g_variant_unref(unlocked);
            g_variant_unref(output);
            g_variant_unref(session);
        }
        g_object_unref(bus);
    }
    bool ok = false;

  private:
    // Returns null after recording a test failure, otherwise a reply that the caller must release.
    // The arguments arrive as a floating reference, which the D-Bus call takes over. The time
    // limit is 10 seconds.
    GVariant* call(const char* iface, const char* method, GVariant* args) {
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", iface, method, args,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (error != nullptr) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return r;
    }
    GDBusConnection* bus = nullptr;
    std::string collection;
};

TEST_F(SecretServiceKeyring, LockedKeyringIsAnErrorNeverAnEmptyValue) {
    ASSERT_TRUE(keyring_set(store, name, "before"));
    {
        LockedKeyring locked;
        ASSERT_TRUE(locked.ok);
        auto read = keyring_get(store, name);
        ASSERT_FALSE(read) << "a locked keyring read as "
                           << (read->has_value() ? **read : "nothing");
        // rfind with position 0 finds the text only at the very start, so this is a prefix check.
        // The rest of the message is left open.
        EXPECT_EQ(read.error().text().rfind("keyring get: Platform secure storage failure: ", 0),
                  0u)
            << read.error().text();
        auto write = keyring_set(store, name, "after");
        ASSERT_FALSE(write);
        EXPECT_EQ(write.error().text().rfind("keyring set: Platform secure storage failure: ", 0),
                  0u)
            << write.error().text();
    }
    // The failed write left the old secret in place.
    EXPECT_EQ(keyring_get(store, name).value(), std::optional<std::string>("before"));
}

}  // namespace
}  // namespace vellumora::platform
