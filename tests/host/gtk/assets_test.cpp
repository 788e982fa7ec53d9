/*
 * Checks how front-end assets are looked up and served, and which Content-Security-Policy goes out
 * with a page. Most tests run against a small table that FixtureTable compresses in memory, so
 * their expected keys, bodies and hashes are fixed by hand. The policy builders and the percent
 * decoder are compared with literal text. The last test turns to the table embedded in the
 * program, recomputes each module's hash from its decoded body and requires the same hashes, in
 * path order, in the served page's policy.
 */
#include "host/gtk/assets.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "host/gtk/product.hpp"

namespace vellumora::gtk {
namespace {

// `size` goes in as the capacity of `out` and comes back as the length written, so the buffer has
// to be trimmed to it; the spare bytes would otherwise become part of the stored body.
std::vector<unsigned char> brotli(std::string_view plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds a source in the form a policy lists it, single quotes included. A SHA-256 digest has 32
// bytes, so the Base64 text takes 4 * ((32 + 2) / 3) = 44 characters. EVP_EncodeBlock also writes
// a closing zero, which lands on the string's own terminator.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    std::string b64(4 * ((len + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
    return "'sha256-" + b64 + "'";
}

// A small table in the shape the generator writes: sorted paths, Brotli bodies.
class FixtureTable {
  public:
    explicit FixtureTable(bool with_page = true) {
        add("/about.html", "<!doctype html><p>about</p>");
        add("/assets/app-Ab-1x_9Z.js", "export const app = 1;\n");
        // The empty text is only a placeholder: this is the third path added, and the constructor
        // overwrites the body at index 2. A path added before it would shift that index and break
        // a different asset.
        add("/assets/broken.js", "");
        add("/assets/style-Q1w2e3r4.css", "body{}");
        add("/docs/index.html", "<!doctype html><p>docs</p>");
        // The byte 0xff cannot occur in valid UTF-8, which gives the serving test something to see
        // replaced. Being last, this page can be left out without moving the other indexes.
        if (with_page) add("/index.html", std::string("<!doctype html><title>V\xff</title>"));
        // A body that is no Brotli stream counts as absent.
        bodies[2] = {0xff, 0x00, 0x13};
        // Entries are made in a second pass, once `paths` and `bodies` have stopped growing, so
        // that nothing an entry refers to in them is moved by a reallocation.
        for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], bodies[i]});
        table.emplace(entries, scripts, pages);
    }
    const AssetTable& get() const { return *table; }

  private:
    void add(std::string path, std::string_view plain) {
        paths.push_back(std::move(path));
        bodies.push_back(brotli(plain));
    }
    std::vector<std::string> paths;
    std::vector<std::vector<unsigned char>> bodies;
    std::vector<AssetEntry> entries;
    std::vector<CspSource> scripts{{CspKind::Script, "'sha256-AAAA'"},
                                   {CspKind::Script, "'sha256-BBBB'"}};
    // The page has no hashes of its own, so whatever the table returns for it comes from
    // `scripts`.
    std::vector<PageHashes> pages{{"/index.html", {}}};
    // Optional because the table can only be built after the constructor has filled the vectors
    // above. Declared last, it is also destroyed before them.
    std::optional<AssetTable> table;
};

// A key has one leading slash, no trailing one and no doubled ones: "//assets//app.js/" becomes
// "/assets/app.js". Empty input and a lone slash both give "/".
TEST(AssetKey, NormalisesSeparatorsAndEnds) {
    EXPECT_EQ(asset_key("index.html"), "/index.html");
    EXPECT_EQ(asset_key("/index.html"), "/index.html");
    EXPECT_EQ(asset_key("assets\\app.js"), "/assets/app.js");
    EXPECT_EQ(asset_key("//assets//app.js/"), "/assets/app.js");
    EXPECT_EQ(asset_key(""), "/");
    EXPECT_EQ(asset_key("/"), "/");
}

TEST(AssetTableTest, GetIsExactAndDecodes) {
    FixtureTable fixture;
    const auto& t = fixture.get();
    EXPECT_EQ(text(*t.get("/assets/app-Ab-1x_9Z.js")), "export const app = 1;\n");
    EXPECT_FALSE(t.get("/assets/app-Ab-1x_9Z").has_value());  // no prefix match
    EXPECT_FALSE(t.get("/INDEX.HTML").has_value());           // no case folding
    EXPECT_FALSE(t.get("/assets/broken.js").has_value());     // does not decode
    // The body that does not decode is still listed, so iterating does not promise that `get` will
    // succeed.
    EXPECT_EQ(t.iterate().size(), 6u);
    auto h = t.hashes("/index.html");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].text, "'sha256-AAAA'");
    // A path without an entry in `pages` still gets the table-wide script hashes.
    EXPECT_EQ(t.hashes("/nope").size(), 2u);
}

TEST(ServeAsset, PathsAndFallbacks) {
    FixtureTable fixture;
    struct Case {
        std::string request;
        std::string served;
    };
    // The cases cover an exact key, then the ".html" and "/index.html" forms of the path, then the
    // root page. Query and fragment are cut and "%2D" is decoded to "-" before the lookup. A
    // broken asset ends at the root page like an unknown path, with status 200.
    const std::vector<Case> cases{
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/library", "/index.html"},
        {"/INDEX.HTML", "/index.html"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/assets/app-Ab-1x_9Z.js", "/assets/app-Ab-1x_9Z.js"},
        {"/assets/app-Ab-1x_9Z.js?x", "/assets/app-Ab-1x_9Z.js"},
        {"/assets/app-Ab-1x_9Z.js#top", "/assets/app-Ab-1x_9Z.js"},
        {"/assets/app-Ab-1x_9Z.js/", "/assets/app-Ab-1x_9Z.js"},
        {"/assets/app%2DAb-1x_9Z.js", "/assets/app-Ab-1x_9Z.js"},
        {"/assets/broken.js", "/index.html"},
    };
    for (const auto& c : cases) {
        auto r = serve_asset(fixture.get(), c.request, "default-src 'self'");
        EXPECT_EQ(r.status, 200) << c.request;
        EXPECT_EQ(r.served_key, c.served) << c.request;
    }
}

TEST(ServeAsset, PageCarriesPolicyAndModulesDoNot) {
    FixtureTable fixture;
    const std::string policy = configured_policy();
    auto page = serve_asset(fixture.get(), "/library", policy);
    EXPECT_EQ(page.content_type, "text/html");
    ASSERT_TRUE(page.content_security_policy.has_value());
    EXPECT_NE(page.content_security_policy->find(
                  "script-src 'self' 'unsafe-eval' blob: 'sha256-AAAA' 'sha256-BBBB'"),
              std::string::npos);
    // Browsers ignore 'unsafe-inline' in a directive that also holds a hash. The fixture lists
    // script sources only, so style-src must come out unchanged, with its semicolon directly after
    // the keyword.
    EXPECT_NE(page.content_security_policy->find("style-src 'self' 'unsafe-inline';"),
              std::string::npos);
    // Invalid UTF-8 in a page becomes the replacement character.
    EXPECT_EQ(text(page.body), "<!doctype html><title>V\xEF\xBF\xBD</title>");

    auto script = serve_asset(fixture.get(), "/assets/app-Ab-1x_9Z.js", policy);
    EXPECT_EQ(script.content_type, "text/javascript");
    EXPECT_FALSE(script.content_security_policy.has_value());
    EXPECT_EQ(serve_asset(fixture.get(), "/assets/style-Q1w2e3r4.css", policy).content_type,
              "text/css");

    // Without a configured policy the page goes out without the header.
    EXPECT_FALSE(serve_asset(fixture.get(), "/", std::nullopt).content_security_policy.has_value());
}

// With "/index.html" missing, the last fallback has nothing to serve, and the answer is an error
// with an empty body.
TEST(ServeAsset, NoPageAnswers500) {
    FixtureTable fixture(/*with_page=*/false);
    auto r = serve_asset(fixture.get(), "/nothing", "default-src 'self'");
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.body.empty());
}

// An existing directive is extended and gains 'self' if it lacks it; a missing one is appended,
// starting with 'self'. Here script-src takes the first way and style-src the second. With no
// sources the policy stays as it was.
TEST(PagePolicy, AddsSourcesWhereTheyBelong) {
    const std::vector<CspSource> sources{{CspKind::Script, "'sha256-A'"},
                                         {CspKind::Style, "'sha256-S'"}};
    EXPECT_EQ(
        page_policy("default-src 'self'; script-src blob:", sources),
        "default-src 'self'; script-src blob: 'self' 'sha256-A'; style-src 'self' 'sha256-S'");
    EXPECT_EQ(page_policy("script-src 'self'", {}), "script-src 'self'");
}

TEST(Policies, ReleaseAndDevelopmentDifferOnlyInConnect) {
    const std::string release = release_policy("https://account.example");
    const std::string dev = development_policy();
    // The release policy is compared whole, so a change in directive order or spacing fails here
    // too.
    EXPECT_EQ(
        release,
        "default-src 'self'; script-src 'self' 'unsafe-eval' blob:; style-src 'self' "
        "'unsafe-inline'; "
        "img-src 'self' data: blob: speakerimg: http://speakerimg.localhost; "
        "media-src 'self' data: blob: localvideo: http://localvideo.localhost; font-src 'self' "
        "data:; "
        "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost "
        "https://account.example; "
        "worker-src 'self' blob:; child-src 'self' blob:; object-src 'none'; base-uri 'self'; "
        "form-action 'self'; frame-ancestors 'none'");
    EXPECT_NE(
        dev.find(
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost http://localhost:* "
            "ws://localhost:* https:;"),
        std::string::npos);
}

TEST(PercentDecode, InvalidSequencesBecomeReplacement) {
    EXPECT_EQ(percent_decode("a%2Db%20c"), "a-b c");
    // The three escapes form one character, so bytes must be joined before they are checked as
    // UTF-8; "%FF" alone is never valid and is replaced. Malformed escapes such as "%zz" and a
    // cut-off "%4" stay as written.
    EXPECT_EQ(percent_decode("%E2%82%AC"), "\xE2\x82\xAC");
    EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

// The table built into the program from the front end.
TEST(EmbeddedAssets, EveryModuleHashIsInThePagePolicy) {
    const AssetTable& t = embedded_assets();
    std::vector<std::string> expected;
    std::vector<std::string> modules;
    for (const auto& e : t.iterate()) {
        if (!e.path.ends_with(".js")) continue;
        auto body = t.get(e.path);
        ASSERT_TRUE(body.has_value()) << e.path;
        // The hash is taken over the decoded body, the bytes a browser receives and hashes, not
        // over the Brotli stream.
        expected.push_back(sha256_source(*body));
        modules.emplace_back(e.path);
    }
    // Without a module the loops below would have nothing to compare and would pass.
    ASSERT_FALSE(modules.empty());
    // The list follows the module paths compared without regard to case.
    std::vector<std::pair<std::string, std::string>> by_path;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        std::string key = modules[i];
        // The cast to unsigned char matters because `tolower` is undefined for negative values
        // other than EOF.
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        by_path.emplace_back(key, expected[i]);
    }
    // Stable, so paths that differ only in case keep the order in which the table lists them.
    std::stable_sort(by_path.begin(), by_path.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> listed;
    for (const auto& h : t.hashes("/index.html")) listed.emplace_back(h.text);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(listed.size(), by_path.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], by_path[i].second) << by_path[i].first;
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    const std::string policy = configured_policy();
    // Both the root and an unknown route end at the same page, and both must carry the full set of
    // hashes.
    for (const char* path : {"/", "/library"}) {
        auto page = serve_asset(t, path, policy);
        EXPECT_EQ(page.served_key, "/index.html");
        ASSERT_TRUE(page.content_security_policy.has_value());
        for (const auto& h : expected)
            EXPECT_NE(page.content_security_policy->find(h), std::string::npos) << h;
    }
    for (const auto& m : modules) {
        auto plain = serve_asset(t, m, policy);
        // A query or a trailing slash must not send a module request to the page fallback, which
        // would answer with HTML.
        EXPECT_EQ(serve_asset(t, m + "?x", policy).body, plain.body) << m;
        EXPECT_EQ(serve_asset(t, m + "/", policy).body, plain.body) << m;
        EXPECT_EQ(plain.served_key, m);
    }
}

}  // namespace
}  // namespace vellumora::gtk
