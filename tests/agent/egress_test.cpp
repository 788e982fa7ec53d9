// What a shell command reaches outside the machine, and in which direction.

#include "agent/egress.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

TEST(Egress, TargetsAndDirectionMakeTheSummary) {
    struct Case {
        const char* command;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {"git push origin main", std::nullopt},
        {"git push git@github.com:me/repo.git main", "Sends data out to github.com"},
        {"git push https://github.com/me/repo main", "Sends data out to github.com"},
        {"curl -d x https://User@Example.COM:8443/p", "Sends data out to example.com"},
        {"curl https://Example.COM/p", "Downloads from example.com"},
        {"curl http://user@[::1]:8080/x", "Downloads from ::1"},
        {"curl https://A.example.com/x https://a.EXAMPLE.com/y", "Downloads from a.example.com"},
        {"ssh host1", "Contacts host1"},
        {"ssh -p 22 deploy@web-1.internal uptime", "Contacts web-1.internal"},
        {"scp report.txt user@host2:/tmp/", "Sends data out to host2"},
        {"scp user@host2:/tmp/report.txt .", "Downloads from host2"},
        {"aws s3 cp f s3://my-bucket/key", "Contacts my-bucket.s3.amazonaws.com"},
        {"gsutil cp f gs://pics/a", "Contacts pics.storage.googleapis.com"},
        {"npm publish --access public", "Sends data out to registry.npmjs.org"},
        {"cd crate && cargo publish", "Sends data out to crates.io"},
        {"wget --post-file=a.txt http://x.io/up", "Sends data out to x.io"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(egress_summary(c.command), c.summary) << c.command;
        // Text that is not all ASCII is searched by every pattern: the same places are found.
        const auto targets = [](const std::string& command) {
            std::vector<std::string> out;
            for (const auto& t : extract_egress_targets(command).targets) out.push_back(t.target);
            return out;
        };
        EXPECT_EQ(targets(c.command), targets(std::string(c.command) + "\n\u00e9")) << c.command;
    }
}

// Without a target the patterns can read, the command's programs and options decide.
TEST(Egress, NetworkCommandsWithoutAReadableTarget) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"python3 -c \"import urllib.request as u; u.urlopen('ht'+'tp://x')\"",
         "Runs inline python3 code that uses the network (urllib)"},
        {"python -u -c 'import socket'", "Runs inline python code that uses the network (socket)"},
        {"python3.12 -Ic 'import http.client'",
         "Runs inline python3.12 code that uses the network (http)"},
        {"perl -le 'use LWP::Simple; get($u)'",
         "Runs inline perl code that uses the network (LWP)"},
        {"node --eval 'fetch(u)'", "Runs inline node code that uses the network (fetch)"},
        {"ruby -e 'require \"net/http\"'", "Runs inline ruby code that uses the network (net)"},
        {"/usr/bin/ncat -l 4444", "Opens a network connection with ncat"},
        {"nc.openbsd h 1", "Opens a network connection with nc.openbsd"},
        {"exec 3<>/dev/udp/h/53", "Opens a network connection through /dev/udp"},
        {"curl -sd@f $U", "Sends data out with curl to an address the command builds"},
        {"curl -XPUT -T f $U", "Sends data out with curl to an address the command builds"},
        {"curl --request post $U", "Sends data out with curl to an address the command builds"},
        {"curl --json '{}' $U", "Sends data out with curl to an address the command builds"},
        {"wget --method=PATCH $U", "Sends data out with wget to an address the command builds"},
        // Near misses: no network module, a script rather than inline code, a plain fetch.
        {"python3 -c 'print(1)'", std::nullopt},
        {"python3 -m http.server", std::nullopt},
        {"python3 tool.py --socket", std::nullopt},
        {"perl -e 'print \"internet\"'", std::nullopt},
        {"curl -fsSL -o out $U", std::nullopt},
        {"curl -D headers.txt $U", std::nullopt},
        {"wget --method=GET $U", std::nullopt},
        {"echo nc", std::nullopt},
    };
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
    // The same sending options make a named target outbound.
    EXPECT_EQ(egress_summary("curl -d@f https://x.io/"), "Sends data out to x.io");
    EXPECT_EQ(egress_summary("curl --request PUT https://x.io/"), "Sends data out to x.io");
    EXPECT_EQ(egress_summary("curl -fsSL https://x.io/"), "Downloads from x.io");
}

TEST(Egress, TargetsKeepTheirKindsAndTheirCase) {
    const auto found =
        extract_egress_targets("git clone git@GitHub.com:a/b && scp x Bob@Build-Box:/tmp");
    ASSERT_EQ(found.targets.size(), 2u);
    EXPECT_EQ(found.targets[0].target, "GitHub.com");
    EXPECT_EQ(found.targets[0].kind, "git_remote");
    EXPECT_EQ(found.targets[1].target, "Build-Box");
    EXPECT_EQ(found.targets[1].kind, "scp_target");
    EXPECT_FALSE(found.undecided);
    EXPECT_EQ(classify_egress_direction("   "), EgressDirection::Contact);
    EXPECT_EQ(classify_egress_direction("yt-dlp URL"), EgressDirection::Inbound);
}

}  // namespace
}  // namespace vellumora::agent
