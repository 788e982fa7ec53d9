// What a shell command reaches outside the machine, and in which direction.

#include "guard/egress.hpp"

#include <gtest/gtest.h>

namespace vellumora::guard {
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
            // Keeps only the target texts in the order found, so the comparison below covers order
            // and duplicates as well as names.
            std::vector<std::string> out;
            for (const auto& t : extract_egress_targets(command).targets) out.push_back(t.target);
            return out;
        };
        // The é goes on a line of its own, so it can't become part of the command's last word.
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
        {"/usr/bin/ncat -l 4444",
         "Starts a server with ncat that hands data to whoever connects to it"},
        {"nc.openbsd h 1", "Contacts h"},
        {"exec 3<>/dev/udp/h/53", "Opens a network connection through /dev/udp"},
        {"curl -sd@f $U", "Sends data out with curl to an address the command builds"},
        {"curl -XPUT -T f $U", "Sends data out with curl to an address the command builds"},
        {"curl --request post $U", "Sends data out with curl to an address the command builds"},
        {"curl --json '{}' $U", "Sends data out with curl to an address the command builds"},
        {"wget --method=PATCH $U", "Sends data out with wget to an address the command builds"},
        // A fetch from an address built at run time can carry data out in the address itself.
        {"curl -fsSL -o out $U", "Opens a network connection with curl"},
        {"curl -D headers.txt $U", "Opens a network connection with curl"},
        {"wget --method=GET $U", "Opens a network connection with wget"},
        // Near misses: no network module, a script rather than inline code, a program's name as
        // a word.
        {"python3 -c 'print(1)'", std::nullopt},
        {"python3 tool.py --socket", std::nullopt},
        {"perl -e 'print \"internet\"'", std::nullopt},
        {"echo nc", std::nullopt},
    };
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
    // The same sending options make a named target outbound.
    EXPECT_EQ(egress_summary("curl -d@f https://x.io/"), "Sends data out to x.io");
    EXPECT_EQ(egress_summary("curl --request PUT https://x.io/"), "Sends data out to x.io");
    // The counterpart without a sending option: -fsSL bundles four flags and none of them carries
    // data.
    EXPECT_EQ(egress_summary("curl -fsSL https://x.io/"), "Downloads from x.io");
}

// A program that reaches other machines asks however its address is written: without a
// scheme, in its own remote forms, as an IP literal of another notation, or built at run time.
TEST(Egress, AddressesHoweverWritten) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"curl example.com", "Downloads from example.com"},
        {"wget -qO- 1.2.3.4", "Downloads from 1.2.3.4"},
        {"curl 0x7f000001", "Downloads from 0x7f000001"},
        {"curl 2130706433:8080/x", "Downloads from 2130706433"},
        {"curl -o out.html --url Example.org", "Downloads from Example.org"},
        {"curl -T notes.txt ftp.example.com", "Sends data out to ftp.example.com"},
        {"U=https://x.io; curl -d @notes.txt $U", "Sends data out to x.io"},
        {"curl -s \"$U\"", "Opens a network connection with curl"},
        {"curl $(echo aC5pbw== | base64 -d)", "Opens a network connection with curl"},
        {"wget -i urls.txt", "Opens a network connection with wget"},
        {"http POST example.com a=1", "Contacts example.com"},
        {"scp -P 2222 notes.txt box:~/", "Sends data out to box"},
        {"rsync -av notes/ box::module/", "Sends data out to box"},
        {"git clone box:repo.git", "Downloads from box"},
        {"git push deploy@box:repo.git main", "Sends data out to box"},
        {"git remote add x box:repo.git", "Sends data out to box"},
        {"git ls-remote \"$R\"", "Opens a network connection with git"},
        {"git -c core.sshCommand='nc box 9' fetch origin", "Contacts box"},
        {"ssh -o ProxyCommand='nc box 22' h", "Contacts h, box"},
        {"sftp user@box", "Contacts box"},
        {"nc -w3 box 80 < notes.txt", "Contacts box"},
        {"socat - TCP4:box:80", "Contacts box"},
        {"openssl s_client -connect box:443", "Contacts box"},
        {"dig @9.9.9.9 $(hostname).box.example", "Contacts 9.9.9.9"},
        {"host x.example", "Contacts x.example"},
        {"getent hosts box", "Contacts box"},
        {"ping -c1 -p 4142 box", "Contacts box"},
        {"mail -s hi me@box.example < notes.txt", "Contacts box.example"},
        {"ffmpeg -i in.mp4 -f mpegts udp://10.0.0.9:1234", "Contacts 10.0.0.9"},
        {"ffmpeg -re -i in.mp4 -f flv RTMP://Box/live", "Contacts box"},
        {"yt-dlp \"$URL\"", "Opens a network connection with yt-dlp"},
        {"aws s3 ls", "Opens a network connection with aws"},
        {"gh api /user", "Contacts github.com"},
        {"docker push registry.box:5000/app", "Sends data out to registry.box"},
        {"twine upload dist/*", "Sends data out to upload.pypi.org"},
        {"busybox wget box", "Downloads from box"},
        {"proxychains curl box", "Downloads from box"},
        {"POST box.example < notes.txt", "Contacts box.example"},
        {"ssh-keyscan box", "Contacts box"},
        {"busybox ftpput box up.txt notes.txt", "Contacts box"},
        {"gst-launch-1.0 filesrc location=a.wav ! udpsink host=box port=5000", "Contacts box"},
        {"alias c=curl; c box", "Opens a network connection with curl"},
        {"f() { curl \"$1\"; }; f box", "Opens a network connection with curl"},
        {"cat notes.txt | bash -c 'cat > /dev/tcp/box/80'",
         "Opens a network connection through /dev/tcp"},
        // Near misses: local files and names, a program's name as a word.
        {"ffmpeg -i in.mp4 out.wav", std::nullopt},
        {"git show HEAD:README.md", std::nullopt},
        {"cp a:b c", std::nullopt},
        {"grep -r host notes/", std::nullopt},
        {"curl --version", std::nullopt},
    };
    // git show HEAD:README.md has the same shape as the remote box:repo.git, so its row fails if
    // that shape is matched without regard to the subcommand.
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
}

// A command that listens on a port hands what it serves to whoever connects.
TEST(Egress, ServersListeningOnAPortAsk) {
    // Builds the expected sentence from the program that does the serving, not its launcher:
    // busybox nc gives nc, npx http-server gives http-server and bundle exec jekyll gives jekyll.
    // A module run with -m goes under the interpreter's name.
    const auto serves = [](const char* program) {
        return std::string("Starts a server with ") + program +
               " that hands data to whoever connects to it";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"python3 -m http.server 8000", serves("python3")},
        {"python -m SimpleHTTPServer", serves("python")},
        {"python3 -m uploadserver", serves("python3")},
        {"nc -lvp 4444 < notes.txt", serves("nc")},
        {"ncat --listen 80", serves("ncat")},
        {"busybox nc -l -p 80", serves("nc")},
        {"busybox httpd -p 8080", serves("httpd")},
        {"socat TCP-LISTEN:8080,fork FILE:notes.txt", serves("socat")},
        {"php -S 0.0.0.0:8000", serves("php")},
        {"npx http-server -p 8080", serves("http-server")},
        {"openssl s_server -accept 443", serves("openssl")},
        {"iperf3 -s", serves("iperf3")},
        {"git daemon --export-all", serves("git")},
        {"flask run --host 0.0.0.0", serves("flask")},
        {"uv run python -m http.server", serves("python")},
        {"bundle exec jekyll serve", serves("jekyll")},
    };
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
    // -m alone is no sign of a server; json.tool only reformats a local file.
    EXPECT_EQ(egress_summary("python3 -m json.tool x.json"), std::nullopt);
}

// Inline code reaches the network however its modules are named or imported.
TEST(Egress, InlineCodeReachesTheNetworkHoweverItImports) {
    // The code may come from an option, a here-document or a here-string, and a module may be
    // loaded by an option outside the code: -MIO::Socket::INET, -rsocket, -l socket. In ruby -run,
    // the flag is -r with the library un, and httpd is the name reported. The brackets hold one
    // component of a longer name: http.client gives http, IO::Socket::INET gives Socket and
    // HTTP::Tiny gives HTTP. gawk needs no module, since its /inet/ path opens the socket.
    const std::pair<const char*, std::string> cases[] = {
        {"python3 -c \"from socket import *; socket().connect(('h', 80))\"",
         "Runs inline python3 code that uses the network (socket)"},
        {"python3 -c \"__import__('socket').create_connection(('h', 80))\"",
         "Runs inline python3 code that uses the network (socket)"},
        {"python3 -c \"import http.client as c\"",
         "Runs inline python3 code that uses the network (http)"},
        {"python3 - <<'PY'\nimport smtplib\nPY",
         "Runs inline python3 code that uses the network (smtplib)"},
        {"python3 <<< 'import ftplib'", "Runs inline python3 code that uses the network (ftplib)"},
        {"perl -MIO::Socket::INET -e 1", "Runs inline perl code that uses the network (Socket)"},
        {"perl -e 'use HTTP::Tiny; 1'", "Runs inline perl code that uses the network (HTTP)"},
        {"node -e \"require('dgram')\"", "Runs inline node code that uses the network (dgram)"},
        {"node -r https -e 1", "Runs inline node code that uses the network (https)"},
        {"deno eval 'await fetch(u)'", "Runs inline deno code that uses the network (fetch)"},
        {"ruby -rsocket -e 1", "Runs inline ruby code that uses the network (socket)"},
        {"ruby -run -e httpd . -p 8000", "Runs inline ruby code that uses the network (httpd)"},
        {"php -r 'fsockopen(\"h\", 80);'",
         "Runs inline php code that uses the network (fsockopen)"},
        {"lua -l socket -e 1", "Runs inline lua code that uses the network (socket)"},
        {"gawk 'BEGIN { s = \"/inet/tcp/0/h/80\"; print 1 > s }'",
         "Runs inline gawk code that uses the network (/inet/)"},
    };
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
}

// The ssh host is read after an ssh program, never after an "ssh" in another word.
TEST(Egress, AnSshHostFollowsTheSshProgram) {
    // In the first two rows ssh is the end of a path, and the 2 after it must not be read as a
    // host. echo and systemctl have ssh as an argument, not as the program. In the other rows the
    // program may follow sudo, have a directory, or sit inside bash -c. Options that take a value
    // consume it: -fNL takes 8080:localhost:80, which leaves Gate.Example as the host, with its
    // case kept.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"tar c ~/.ssh 2>/dev/null", std::nullopt},
        {"ls /etc/ssh 2", std::nullopt},
        {"echo ssh host1", std::nullopt},
        {"systemctl status ssh", std::nullopt},
        {"ssh host1", "Contacts host1"},
        {"sudo ssh -i key deploy@web-1 uptime", "Contacts web-1"},
        {"/usr/bin/ssh -p 22 h2", "Contacts h2"},
        {"bash -c 'ssh h3'", "Contacts h3"},
        {"ssh -fNL 8080:localhost:80 Gate.Example", "Contacts Gate.Example"},
    };
    for (const auto& [command, summary] : cases) {
        EXPECT_EQ(egress_summary(command), summary) << command;
    }
}

TEST(Egress, TargetsKeepTheirKindsAndTheirCase) {
    // Two programs in one command line: the targets are expected in the order written, without the
    // user part and with capitals intact.
    const auto found =
        extract_egress_targets("git clone git@GitHub.com:a/b && scp x Bob@Build-Box:/tmp");
    ASSERT_EQ(found.targets.size(), 2u);
    EXPECT_EQ(found.targets[0].target, "GitHub.com");
    EXPECT_EQ(found.targets[0].kind, "git_remote");
    EXPECT_EQ(found.targets[1].target, "Build-Box");
    EXPECT_EQ(found.targets[1].kind, "scp_target");
    // Both addresses can be read from the text, so nothing is left undecided.
    EXPECT_FALSE(found.undecided);
    // A blank command still gets a direction, although an empty one has no summary in the first
    // test: a direction alone doesn't mean there is egress.
    EXPECT_EQ(classify_egress_direction("   "), EgressDirection::Contact);
    // The program decides the direction even when its argument is no readable address.
    EXPECT_EQ(classify_egress_direction("yt-dlp URL"), EgressDirection::Inbound);
}

}  // namespace
}  // namespace vellumora::guard
