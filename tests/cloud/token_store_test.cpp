// The sign-in token store: sealed entries in the file, the data key in the credential store,
// repair of damaged files and keys, the credential store fallback and the commands' texts.

#include "cloud/token_store.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "host/setup.hpp"
#include "platform/headless/services.hpp"
#include "support/temp_home.hpp"

namespace vellumora::cloud {
namespace {

// Exercises the token store from both ends: through its get, set and clear calls, and by reading
// or damaging the two places where it keeps state. Values lie sealed in a JSON file, and the key
// that opens them lies in the credential store under a reserved name. Losing or altering either
// side decides what a later call returns, deletes or rebuilds. The fixture's helpers make the
// calls, while the tests look at the file text and the credential entries directly.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the directories first, because some tests plant a file before the store has written one.
// The temporary stream closes at the end of its statement, so the text is on disk when this
// returns.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class TokenStoreTest : public testing::TempHomeTest {
  protected:
    std::filesystem::path file() const { return data_dir() / "auth_store.v1.json"; }
    // A failed read is recorded as a test failure and then returned as nullopt, the same as an
    // absent key.
    std::optional<std::string> get(std::string_view key) {
        auto r = auth_token_get_body(secrets, key);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::nullopt;
    }
    // ASSERT leaves this helper but not the calling test, which carries on after a failed set.
    void set(std::string_view key, std::string_view value) {
        auto r = auth_token_set_body(secrets, key, value);
        ASSERT_TRUE(r) << r.error().text();
    }
    void clear(std::string_view key) {
        auto r = auth_token_clear_body(secrets, key);
        ASSERT_TRUE(r) << r.error().text();
    }
    EnvelopeFile envelope() {
        auto env = parse_envelope_file(read_file(file()));
        EXPECT_TRUE(env) << env.error().text();
        return env ? *env : EnvelopeFile{};
    }
    // Held in memory and owned by the fixture, so a test can plant, change or erase entries behind
    // the store's back.
    platform::MemoryCredentialStore secrets;
};

TEST_F(TokenStoreTest, SetThenGetReturnsTheValueSealedOnDisk) {
    const std::vector<std::string> values = {"access-token-123", "", "héllo ✓ 日本"};
    for (const auto& v : values) {
        set("session", v);
        EXPECT_EQ(get("session"), v);
    }
    set("Key", "secret-upper");
    set("key", "secret-lower");
    EXPECT_EQ(get("Key"), "secret-upper");
    EXPECT_EQ(get("key"), "secret-lower");

    const std::string text = read_file(file());
    EXPECT_EQ(text.find("secret-"), std::string::npos);
    // Entries are written in byte order of their keys, which puts "Key" before "key" and "key"
    // before "session", however they were set.
    EXPECT_TRUE(text.starts_with(R"({"v":1,"entries":{"Key":")")) << text;
    EXPECT_LT(text.find("\"Key\""), text.find("\"key\""));
    EXPECT_LT(text.find("\"key\""), text.find("\"session\""));
    EXPECT_EQ(text.back(), '}');
    set("empty", "");
    // An empty value still costs its nonce and tag, and base64 turns 28 bytes into 10 groups of 4
    // characters, so 40.
    EXPECT_EQ(envelope().entries.at("empty").size(), 40u);  // nonce and tag: 28 bytes

    // The data key sits here as base64: 32 bytes make 44 characters. It must not appear in the
    // file it protects.
    const auto key = secrets.entries().at("kora-roaqh-cwbh-zog");
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(base64_decode(key)->size(), 32u);
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    // A leftover temporary file would mean the write did not finish by replacing the real one.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

TEST_F(TokenStoreTest, SameValueTwiceGivesDifferentEntryTexts) {
    set("k", "same");
    const std::string first = envelope().entries.at("k");
    set("k", "same");
    // Equal values must not give equal entries, or the file would show that a value was set again
    // unchanged.
    EXPECT_NE(envelope().entries.at("k"), first);
    EXPECT_EQ(get("k"), "same");
}

TEST_F(TokenStoreTest, KeyNeverSetIsNullAndCreatesNothing) {
    EXPECT_EQ(get("missing"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file()));
    // Asking for an unknown key must not create a data key as a side effect.
    EXPECT_TRUE(secrets.entries().empty());
}

TEST_F(TokenStoreTest, UnreadableFileReadsNullIsLeftByClearAndReplacedBySet) {
    // A file with another version or with no version is treated like text that is not JSON at all.
    for (const std::string bad : {"not json", R"({"v":2,"entries":{}})", R"({"entries":{}})"}) {
        SCOPED_TRACE(bad);
        write_file(file(), bad);
        ASSERT_TRUE(secrets.write("k", "in-keyring"));
        // A damaged file ends the search with null: the copy in the credential store is not used
        // as a fallback, and the file stays as it was.
        EXPECT_EQ(get("k"), std::nullopt);
        EXPECT_EQ(read_file(file()), bad);
        EXPECT_EQ(secrets.entries().count("k"), 1u);  // not consulted

        clear("k");
        // Clear still removes the credential store copy, but does not rewrite a file it cannot
        // read.
        EXPECT_EQ(read_file(file()), bad);
        EXPECT_EQ(secrets.entries().count("k"), 0u);

        set("new", "v");
        const auto env = envelope();
        EXPECT_EQ(env.v, 1u);
        // Set starts a new file, so the single entry is the one just written.
        EXPECT_EQ(env.entries.size(), 1u);
        EXPECT_EQ(get("new"), "v");
    }
}

TEST_F(TokenStoreTest, EntryMovedUnderAnotherKeyIsDroppedWhenRead) {
    set("a", "value-a");
    set("b", "value-b");
    auto env = envelope();
    // Copies a's sealed text under b. An entry opens just under the key name it was sealed for, so
    // reading b gives null and removes that entry, while a keeps working.
    env.entries["b"] = env.entries["a"];
    write_file(file(), *write_envelope_file(env));
    EXPECT_EQ(get("b"), std::nullopt);
    EXPECT_EQ(envelope().entries.count("b"), 0u);
    EXPECT_EQ(get("a"), "value-a");
}

TEST_F(TokenStoreTest, LostOrUnusableDataKeyDiscardsTheFile) {
    // The data key is in turn missing, not decodable, and decodable but too short. All three count
    // as lost.
    const std::vector<std::optional<std::string>> keys = {std::nullopt, "not base64!",
                                                          "QUJD"};  // 3 bytes
    for (const auto& stored : keys) {
        SCOPED_TRACE(stored.value_or("(deleted)"));
        set("a", "one");
        if (stored) {
            ASSERT_TRUE(secrets.write("kora-roaqh-cwbh-zog", *stored));
        } else {
            ASSERT_TRUE(secrets.erase("kora-roaqh-cwbh-zog"));
        }
        // Without its data key no entry can be opened again, so even a read deletes the whole
        // file.
        EXPECT_EQ(get("a"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file()));

        set("a", "one");
        set("b", "two");
        ASSERT_TRUE(secrets.erase("kora-roaqh-cwbh-zog"));
        set("c", "three");  // a new key: the old entries are gone with the old file
        // Set finds no data key, makes a new one and starts a new file. "a" and "b" could not be
        // opened with that key, so the count is 1 and not 3.
        EXPECT_EQ(envelope().entries.size(), 1u);
        EXPECT_EQ(get("c"), "three");
    }
}

TEST_F(TokenStoreTest, DataKeyTextIsTrimmedBeforeDecoding) {
    set("a", "one");
    const auto key = secrets.entries().at("kora-roaqh-cwbh-zog");
    // C2 A0 is a no-break space in UTF-8, so trimming has to cover Unicode whitespace and not just
    // the ASCII kind.
    ASSERT_TRUE(secrets.write("kora-roaqh-cwbh-zog", " \n" + key + "\xC2\xA0\t"));
    EXPECT_EQ(get("a"), "one");
}

TEST_F(TokenStoreTest, CredentialStoreValueIsMovedIntoTheFile) {
    ASSERT_TRUE(secrets.write("legacy", "old-session"));
    // The first read returns the value and moves it: it is sealed into the file and erased from
    // the credential store. The second read below must therefore come from the file.
    EXPECT_EQ(get("legacy"), "old-session");
    EXPECT_EQ(secrets.entries().count("legacy"), 0u);
    EXPECT_EQ(envelope().entries.count("legacy"), 1u);
    EXPECT_EQ(get("legacy"), "old-session");
}

// These names live in the same credential store but are not sign-in tokens. Without the exclusion,
// the move on read would take them away from their owners and clear would delete them.
TEST_F(TokenStoreTest, OtherPartsSecretsAreNeitherReadNorDeleted) {
    for (const std::string name : {"provider_key_openai", "notify_telegram_token",
                                   "notify_email_password", "connector:mail"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(secrets.write(name, "theirs"));
        EXPECT_EQ(get(name), std::nullopt);
        clear(name);
        EXPECT_EQ(secrets.entries().at(name), "theirs");
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(TokenStoreTest, ClearRemovesEntryAndLeavesFileAloneForAbsentKey) {
    set("a", "one");
    // Plants a second copy, so that clear("a") has to remove both; a copy left behind would be
    // moved back into the file by the next read.
    ASSERT_TRUE(secrets.write("a", "keyring copy"));
    const std::string before = read_file(file());
    clear("absent");
    // Clearing an absent key leaves the file text byte for byte the same.
    EXPECT_EQ(read_file(file()), before);
    clear("a");
    EXPECT_EQ(read_file(file()), R"({"v":1,"entries":{}})");
    EXPECT_EQ(secrets.entries().count("a"), 0u);
    EXPECT_EQ(get("a"), std::nullopt);
}

TEST_F(TokenStoreTest, CredentialStoreFailureIsReported) {
    secrets.set_failure("Platform secure storage failure: locked");
    auto r = auth_token_set_body(secrets, "a", "one");
    ASSERT_FALSE(r);
    // Set needs the data key before it can seal, so the failure appears on that read and nothing
    // is written. It is reported and not taken for a missing key, which would lead to a new key
    // and discard existing entries.
    EXPECT_EQ(r.error().text(), "keyring get: Platform secure storage failure: locked");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(TokenStoreTest, CommandsAnswerNullValuesAndRefuseTheReservedKey) {
    host::Host host;
    ASSERT_TRUE(host.setup());
    EXPECT_EQ(host.call("auth_token_get", Json{{"key", "x"}}).body, "null");
    EXPECT_EQ(host.call("auth_token_set", Json{{"key", "x"}, {"value", "v"}}).body, "null");
    EXPECT_EQ(host.call("auth_token_get", Json{{"key", "x"}}).body, "\"v\"");
    EXPECT_EQ(host.call("auth_token_clear", Json{{"key", "x"}}).body, "null");
    EXPECT_EQ(host.call("auth_token_get", Json{{"key", "x"}}).body, "null");
    // Taken before the refused calls, so the comparison at the end proves that none of them
    // touched the file.
    const std::string before = read_file(file());
    // The reserved name holds the data key itself. Letting a command read it would reveal the key,
    // and setting or clearing it would make the stored entries unreadable.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"auth_token_get", Json{{"key", "kora-roaqh-cwbh-zog"}}},
             {"auth_token_set", Json{{"key", "kora-roaqh-cwbh-zog"}, {"value", "v"}}},
             {"auth_token_clear", Json{{"key", "kora-roaqh-cwbh-zog"}}}}) {
        const auto out = host.call(name, args);
        EXPECT_FALSE(out.ok) << name;
        EXPECT_EQ(out.body, "kora-roaqh-cwbh-zog is reserved") << name;
    }
    EXPECT_EQ(read_file(file()), before);
    host.shutdown();
}

TEST(EnvelopeFileReader, ReadsTheStrictForm) {
    struct Case {
        std::string text;
        // The array form is read by position. A key repeated inside entries takes its last value,
        // so "y" then "x" reads "x", but a repeated field of the record itself is refused. The
        // version must be an unsigned integer: both -1 and 1.0 fail.
        std::string error;  // prefix; empty when it reads
    } cases[] = {
        {R"({"v":1,"entries":{"a":"x"},"extra":[1]})", ""},
        {R"([1,{"a":"x"}])", ""},
        {R"({"v":1,"entries":{"a":"y","a":"x"}})", ""},
        {R"({"entries":{}})", "missing field `v`"},
        {R"({"v":1})", "missing field `entries`"},
        {R"({"v":-1,"entries":{}})", "invalid value: integer `-1`, expected u32"},
        {R"({"v":1.0,"entries":{}})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"v":1,"entries":{"a":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"v":1,"entries":[]})", "invalid type: sequence, expected a map"},
        {R"({"v":1,"v":1,"entries":{}})", "duplicate field `v`"},
        {R"({"v":1,"entries":{}} x)", "trailing characters"},
        {R"("s")", "invalid type: string \"s\", expected struct EnvelopeFile"},
        {"[1]",
         "invalid length 1, expected struct EnvelopeFile with 2 elements at line 1 column 3"},
        {"{\"v\":1,\n \"entries\":{\"a\":2}}",
         "invalid type: integer `2`, expected a string at line 2 column 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto env = parse_envelope_file(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(env) << env.error().text();
            EXPECT_EQ(env->v, 1u);
            EXPECT_EQ(env->entries.at("a"), "x");
        } else {
            ASSERT_FALSE(env);
            EXPECT_TRUE(env.error().text().starts_with(c.error)) << env.error().text();
        }
    }
    // A default envelope already carries version 1, so it can be written without filling anything
    // in.
    EXPECT_EQ(*write_envelope_file(EnvelopeFile{}), R"({"v":1,"entries":{}})");
}

}  // namespace
}  // namespace vellumora::cloud
