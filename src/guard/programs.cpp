/*
 * Keeps a constant table in which a row describes one program or several alike: which options take
 * values, what it does to files or the network, where it writes and how it carries other commands.
 * The first lookup splits the rows' names at "|" into a map that points back into the table.
 * find_program tries a name as written, then with a build suffix or version cut off, and gives
 * null when nothing fits; a caller then has unknown_program to fall back on. one_of reads the
 * blank-separated lists the rows are made of. Nothing changes once the map is built, so lookups
 * need no lock.
 */
#include "guard/programs.hpp"

#include <unordered_map>

namespace vellumora::guard {
namespace {

// The options that leave a wrapped program's words alone.
constexpr std::string_view kSudoValues =
    " --user --group --host --prompt --role --type --other-user --close-from --command-timeout "
    "--chdir ";
// Shared by the row for project runners such as "uv run" and "poetry run". program_start takes the
// first operand behind these options as the real program, so an option that takes a value has to
// be known as one. In `uv run --with rich python x.py`, "rich" belongs to --with and the walk goes
// on at word 4, "python"; were --with not listed, "rich" would pass for the program and the
// interpreter behind it would be missed.
constexpr std::string_view kProjectRunValues = " --name --prefix --python --with --env ";
// The long options of systemd-run that take a value. Its row uses Carry::OperandCommand, so
// carried_by treats the words from the first operand to the end as a command of their own. In
// `systemd-run --on-calendar daily backup.sh` the first operand is word 3 and the part is 3 to 4,
// "backup.sh". If --on-calendar were missing from the list, the part would start at word 2 and
// "daily" would be read as the program.
constexpr std::string_view kSystemdRunValues =
    " --unit --property --setenv --machine --host --description --slice --uid --gid --nice "
    "--working-directory --on-active --on-boot --on-startup --on-unit-active --on-unit-inactive "
    "--on-calendar --timer-property --path-property --socket-property --service-type ";
// The long options of curl that take a value; the short ones are the letters with ":" in the row's
// short_options. Several names come back in the row with a meaning of their own: --output and
// --output-dir as places written to, --json and --upload-file as sending, --request as the method,
// --url as the host. This list only says that a value follows. In `curl --max-time 5 example.com`
// it keeps "5" from standing among the operands beside the address.
constexpr std::string_view kCurlValues =
    " --output --header --user --data --data-raw --data-binary --data-urlencode --data-ascii "
    "--form --form-string --upload-file --request --user-agent --referer --cookie --cookie-jar "
    "--config --write-out --proxy --max-time --connect-timeout --retry --resolve --connect-to "
    "--cacert --cert --key --json --range --dump-header --limit-rate --output-dir --interface "
    "--dns-servers --unix-socket --abstract-unix-socket --proxy-user --netrc-file --time-cond "
    "--trace --trace-ascii --stderr --max-filesize --retry-delay --retry-max-time --speed-limit "
    "--speed-time --variable --url ";
// The long options of wget that take a value. Like the other lists that run over several lines, it
// is one string put together from adjacent literals, so each line has to end in a blank: without
// it the last name of one line and the first of the next would fuse, and one_of would find
// neither. In `wget --tries 3 --directory-prefix dl example.com` the words "3" and "dl" are
// values, which leaves example.com as the only operand; the row then names --directory-prefix
// again as the folder written to.
constexpr std::string_view kWgetValues =
    " --output-document --output-file --append-output --directory-prefix --user-agent --execute "
    "--input-file --tries --timeout --wait --quota --level --accept --reject --domains "
    "--include-directories --exclude-directories --base --header --post-data --post-file "
    "--body-data --body-file --method --user --password --http-user --http-password "
    "--load-cookies --save-cookies --referer --url ";
// The long options of rsync that take a value. The row's write target is the destination among the
// operands, so a stray value would disturb which word that is: in `rsync --exclude tmp src dst`
// the operands are "src" and "dst" because "tmp" belongs to --exclude. --rsh stands both here and
// in the row's carry_options, and needs both: option_commands passes over an option that has no
// value, so a command given in the next word is found only when --rsh is known to take one.
constexpr std::string_view kRsyncValues =
    " --rsh --filter --exclude --include --exclude-from --include-from --files-from --port "
    "--password-file --log-file --temp-dir --partial-dir --backup-dir --compare-dest --copy-dest "
    "--link-dest --chmod --chown --usermap --groupmap --timeout --contimeout --address --sockopts "
    "--out-format --info --debug --bwlimit --max-size --min-size ";
// The long options of tar that take a value. The five that name a command or script also stand in
// kTarCommands, which picks out the values to be read as command lines; a new one of that kind
// belongs in both lists. --file and --directory come back in the row's write targets, where the
// mode decides: `tar --create --file a.tar src` writes a.tar, while with --extract the folder of
// --directory is the one written to.
constexpr std::string_view kTarValues =
    " --file --directory --to-command --use-compress-program --info-script --new-volume-script "
    "--checkpoint-action --exclude --exclude-from --files-from --format --label --owner --group "
    "--mode --mtime --transform --xform --newer --after-date --blocking-factor ";
// The options of tar whose value is a command, handed to option_commands as the row's
// carry_options. "-I" and "-F" are the short forms GNU tar has for --use-compress-program and
// --info-script; that they take a value is said by "I:" and "F:" in the row's short_options. For
// `tar -I 'xz -9' -cf a.tar src` the carried line is "xz -9". --checkpoint-action wraps its
// command in "exec=", which option_commands removes.
constexpr std::string_view kTarCommands =
    " --to-command --use-compress-program --info-script --new-volume-script --checkpoint-action "
    "-I -F ";
// The words of a find expression that take no argument. Tests such as -name or -mtime take the
// next word and are left out, as are -fprint, which takes a file, and -exec, whose words
// exec_words reads up to their end. A word listed here by mistake would leave its argument
// standing as if it were a path; one wrongly missing could take the word after it along. "-delete"
// stands here for its form only: that it deletes is said by the row's conditions.
constexpr std::string_view kFindFlags =
    " -H -L -P -print -print0 -delete -ls -prune -quit -depth -mount -xdev -follow -noleaf "
    "-daystart -true -false -empty -executable -readable -writable -nouser -nogroup -not -and "
    "-or -a -o -d ";
// Used by both the ffmpeg and the ffprobe row. Most options of these programs take a value, so the
// row lists the exceptions, those that stand alone, instead of the long list of the others. It
// matters because each operand of ffmpeg is a file it writes: in `ffmpeg -i in.mp4 -y out.mp4`,
// "in.mp4" belongs to -i, and since -y stands alone, "out.mp4" stays an operand and is seen as
// written. An unlisted flag in front of the output could hide it.
constexpr std::string_view kFfmpegFlags =
    " -y -n -vn -an -sn -dn -hide_banner -nostdin -nostats -stats -re -shortest -copyts "
    "-ignore_unknown -benchmark -dump -xerror -report -accurate_seek -noaccurate_seek "
    "-autorotate -noautorotate -show_format -show_streams -show_packets -show_frames "
    "-show_chapters -show_programs -show_error -show_data -count_frames -count_packets -pretty "
    "-bitexact -h -help -version ";
// The options of gdb that stand alone. gdb takes its long options with one dash or two, and one_of
// compares whole words letter by letter, so a spelling counts only when it is listed itself:
// "-batch" does not cover "--batch". When a flag is added here, both spellings are needed for both
// to be known. The options that take a command to run stand in kGdbCommands instead.
constexpr std::string_view kGdbFlags =
    " -batch -q -quiet -silent -n -nx -nh -tui -write -readnow -return-child-result -help "
    "-version -args --args --batch --quiet --silent --nx --tui ";
// The gdb row uses this list twice: as values, so that the word after the option is taken as its
// value, and as carry_options, so that debugger_commands looks into that value. In `gdb -batch -ex
// 'shell ls' a.out` the value is "shell ls" and the carried line "ls"; for `-ex run` nothing is
// carried, because that is a command of the debugger and not of a shell. Both dash spellings are
// listed, since names are compared whole.
constexpr std::string_view kGdbCommands =
    " -ex --ex -iex --iex -eval-command --eval-command -init-eval-command --init-eval-command ";
// What a find expression does beyond naming what it finds.
constexpr std::string_view kFindActions =
    " -exec -execdir -ok -okdir -delete -fprint -fprint0 -fprintf -fls ";

// Each program once. The network programs come by what they do there (Net); a runner of
// another program by kWraps with the options that leave the words after them to that program.
constexpr Program kPrograms[] = {
    // Shells, and what runs commands of the shell that reads them.
    {.names = "bash|sh|dash|zsh|ksh|mksh|ash|yash|rbash|fish|csh|tcsh",
     .short_options = "o:O:",
     .values = " --rcfile --init-file +o +O ",
     .roles = kShell | kReadsCode | kOptionsFirst,
     .carry = Carry::ShellString},
    {.names = "source|.", .roles = kSourcesCode | kOptionsFirst},
    {.names = "eval", .roles = kOptionsFirst, .carry = Carry::JoinedOperands},
    {.names = "alias", .carry = Carry::AliasValues},
    {.names = "cd|pushd|popd|chdir", .roles = kChangesFolder},

    // Runners of another program.
    {.names = "sudo|doas",
     .short_options = "u:g:C:h:p:r:t:U:T:D:",
     .values = kSudoValues,
     .roles = kWraps | kOptionsFirst,
     .folder_options = " -D --chdir "},
    {.names = "env",
     .short_options = "u:a:C:S:",
     .values = " --unset --argv0 --chdir --split-string ",
     .roles = kWraps | kOptionsFirst,
     .folder_options = " -C --chdir ",
     .carry = Carry::OptionValue,
     .carry_options = " -S --split-string "},
    {.names = "nice|ionice",
     .short_options = "n:c:p:",
     .values = " --adjustment --class --classdata ",
     .roles = kWraps | kOptionsFirst},
    {.names = "chrt|taskset",
     .short_options = "T:P:D:",
     .values = " --sched-runtime --sched-period --sched-deadline ",
     .roles = kWraps | kOptionsFirst,
     .skipped_operands = 1},
    {.names = "timeout",
     .short_options = "s:k:",
     .values = " --signal --kill-after ",
     .roles = kWraps | kOptionsFirst,
     .skipped_operands = 1},
    {.names = "xargs|parallel",
     .short_options = "I:i:n:P:L:l:d:E:e:s:a:j:S:",
     .values = " --jobs --max-args --max-procs --delimiter --arg-file --replace --sshlogin ",
     .roles = kWraps | kOptionsFirst | kFromInput},
    {.names = "flock",
     .short_options = "w:E:c:",
     .values = " --timeout --wait --conflict-exit-code --command ",
     .roles = kWraps | kOptionsFirst,
     .carry = Carry::OptionValue,
     .carry_options = " -c --command ",
     .skipped_operands = 1},
    {.names = "strace|ltrace",
     .short_options = "o:e:p:s:u:E:I:a:S:X:P:b:O:",
     .roles = kWraps | kOptionsFirst},
    {.names = "xvfb-run",
     .short_options = "n:s:f:e:p:",
     .values = " --server-num --server-args --auth-file --error-file ",
     .roles = kWraps | kOptionsFirst},
    {.names = "chroot",
     .values = " --userspec --groups ",
     .roles = kWraps | kOptionsFirst,
     .skipped_operands = 1},
    {.names = "nsenter",
     .short_options = "t:S:G:w:",
     .values = " --target --setuid --setgid --wd ",
     .roles = kWraps | kOptionsFirst,
     .folder_options = " -w --wd "},
    {.names = "npx|bunx|pnpx",
     .short_options = "p:c:",
     .values = " --package --call ",
     .roles = kWraps | kOptionsFirst,
     .carry = Carry::OptionValue,
     .carry_options = " -c --call "},
    {.names = "uvx",
     .short_options = "p:",
     .values = " --from --with --python --spec ",
     .roles = kWraps | kOptionsFirst},
    {.names = "pipx", .roles = kSubcommands},
    {.names = "pipx run",
     .short_options = "p:",
     .values = " --from --with --python --spec ",
     .roles = kWraps | kOptionsFirst},
    {.names = "bundle|rbenv|pyenv|pipenv|pdm|conda|hatch|poetry|uv", .roles = kSubcommands},
    {.names = "bundle exec|rbenv exec|pyenv exec|poetry run|pipenv run|uv run|pdm run|conda "
              "run|hatch run",
     .short_options = "n:p:",
     .values = kProjectRunValues,
     .roles = kWraps | kOptionsFirst},
    {.names = "npm exec|npm dlx|npm x|pnpm exec|pnpm dlx|pnpm x|yarn exec|yarn dlx|yarn x",
     .short_options = "p:c:",
     .values = " --package --call ",
     .roles = kWraps | kOptionsFirst,
     .carry = Carry::OptionValue,
     .carry_options = " -c --call "},
    {.names = "busybox|toybox", .roles = kWraps | kOptionsFirst},
    {.names = "exec", .short_options = "a:", .roles = kWraps | kOptionsFirst},
    {.names = "stdbuf", .short_options = "i:o:e:", .roles = kWraps | kOptionsFirst},
    {.names = "time",
     .short_options = "f:o:",
     .values = " --format --output ",
     .roles = kWraps | kOptionsFirst},
    {.names = "proxychains|proxychains4|torsocks|tsocks|torify",
     .short_options = "f:",
     .roles = kWraps | kOptionsFirst},
    {.names = "command|builtin|nohup|setsid|unbuffer|nocache|fakeroot|unshare|setpriv|dbus-run-"
              "session|systemd-inhibit|chronic|ifne|catchsegv|firejail|caffeinate",
     .roles = kWraps | kOptionsFirst},

    // Programs that carry a command line of their own.
    {.names = "su|runuser",
     .short_options = "c:s:g:G:w:",
     .values = " --command --shell --group --supp-group --whitelist-environment ",
     .roles = kReadsCode,
     .carry = Carry::OptionValue,
     .carry_options = " -c --command "},
    {.names = "script|sg",
     .short_options = "c:",
     .values = " --command ",
     .carry = Carry::OptionValue,
     .carry_options = " -c --command "},
    {.names = "watch",
     .short_options = "n:q:",
     .values = " --interval --equexit ",
     .roles = kOptionsFirst,
     .carry = Carry::JoinedOperands},
    {.names = "find",
     .conditions = {{{.roles = kReadsNames, .unless = kFindActions},
                     {.roles = kDeletes, .when = " -delete "}}},
     .carry = Carry::ExecWords,
     .flags = kFindFlags,
     .expression = true},
    {.names = "systemd-run",
     .short_options = "u:p:E:M:H:",
     .values = kSystemdRunValues,
     .roles = kOptionsFirst,
     .conditions = {{{.roles = kSchedules, .unless = " --help --version "}}},
     .carry = Carry::OperandCommand},
    {.names = "gdb|gdb-multiarch",
     .values = kGdbCommands,
     .carry = Carry::DebuggerCommands,
     .carry_options = kGdbCommands,
     .flags = kGdbFlags},
    {.names = "vim|nvim|vi|view|ex|gvim|vimdiff|rvim",
     .short_options = "c:S:u:i:T:t:q:w:W:s:",
     .values = " --cmd ",
     .carry = Carry::EditorCommands,
     .carry_options = " -c --cmd "},
    {.names = "sqlite3",
     .values = " -cmd -separator -newline -nullvalue -init ",
     .carry = Carry::SqliteDotCommands,
     .carry_options = " -cmd "},

    // Interpreters whose code can stand on the command line.
    {.names = "python|pypy",
     .short_options = "c:m:W:X:Q:",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Python,
     .code_options = " -c ",
     .module_options = " -m "},
    {.names = "perl",
     .short_options = "e:E:I:x::i::C::d::l#0#M:m:",
     .values = " --eval --print --command --source --require --import --include ",
     .roles = kReadsCode | kOptionsFirst,
     .conditions = {{{.roles = kOverwrites, .when = " -i "}}},
     .writes = {{{.targets = Targets::AfterScript, .options = " -e -E ", .when = " -i "}}},
     .family = Family::Perl,
     .code_options = " -e -E ",
     .module_options = " -M -m --require --import --include "},
    {.names = "ruby",
     .short_options = "e:I:C:E:x::F::K::0#r:",
     .values = " --eval --require ",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Ruby,
     .code_options = " -e ",
     .module_options = " -r --require "},
    {.names = "lua|luajit",
     .short_options = "e:l:",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Lua,
     .code_options = " -e ",
     .module_options = " -l "},
    {.names = "node|nodejs|bun",
     .short_options = "e:p:r:",
     .values = " --eval --print --require --import --include --command --source ",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Node,
     .code_options = " -e -p --eval --print --command --source ",
     .module_options = " -r --require --import --include "},
    {.names = "deno", .roles = kSubcommands},
    {.names = "deno eval", .roles = kOptionsFirst, .family = Family::Node, .code_operand = true},
    {.names = "php",
     .short_options = "r:B:R:E:c:d:S:z:t:",
     .roles = kReadsCode | kOptionsFirst,
     .net = Net::None,
     .server_when = " -S ",
     .family = Family::Php,
     .code_options = " -r -B -R -E "},
    {.names = "awk|gawk|mawk|nawk",
     .short_options = "F:v:f:i:l:e:",
     .values = " --source --file --include --load --assign --field-separator ",
     .roles = kReadsCode,
     .family = Family::Awk,
     .code_options = " -e --source ",
     .script_options = " -f --file ",
     .code_operand = true},
    {.names = "Rscript|R",
     .short_options = "e:E:",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::R,
     .code_options = " -e -E "},
    {.names = "julia",
     .short_options = "e:E:",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Julia,
     .code_options = " -e -E "},
    {.names = "tclsh|wish|expect",
     .short_options = "c:",
     .roles = kReadsCode | kOptionsFirst,
     .family = Family::Tcl,
     .code_options = " -c "},
    {.names = "pwsh|powershell",
     .roles = kReadsCode,
     .family = Family::PowerShell,
     .code_options = " -c -command -e -ec -encodedcommand ",
     .script_options = " -f -file "},

    // What reads names only.
    {.names = "ls|dir|vdir|exa|eza|lsd",
     .short_options = "I:T:w:",
     .values = " --ignore --hide --tabsize --width --format --sort --time-style --block-size ",
     .roles = kReadsNames},
    {.names = "du",
     .short_options = "d:B:t:X:",
     .values = " --max-depth --block-size --threshold --exclude-from --exclude --time-style ",
     .roles = kReadsNames},
    {.names = "stat", .short_options = "c:", .values = " --format --printf ", .roles = kReadsNames},
    {.names = "tree",
     .short_options = "L:P:I:o:",
     .roles = kReadsNames,
     .writes = {{{.targets = Targets::Options, .options = " -o "}}}},
    {.names = "realpath|readlink|namei|basename|dirname|test|[|[[|df|pwd", .roles = kReadsNames},

    // What reads the files it is given.
    {.names = "cat|tac|less|more|wc|cut|paste|nl|od|hexdump|strings|file|md5sum|sha1sum|"
              "sha256sum|sha512sum|b2sum|cksum|iconv|fold|fmt|column|cmp|comm|jq",
     .roles = kReadsContents},
    {.names = "diff", .roles = kReadsContents | kRecursive},
    {.names = "head|tail", .short_options = "n:c:", .roles = kReadsContents},
    {.names = "grep|egrep|fgrep|rg|ag",
     .short_options = "e:f:m:A:B:C:d:D:",
     .values = " --regexp --file --max-count --after-context --before-context --context "
               "--directories --devices --include --exclude --exclude-from --exclude-dir --label ",
     .roles = kReadsContents | kRecursive},
    {.names = "sort",
     .short_options = "o:k:t:S:T:",
     .values = " --output --key --field-separator --buffer-size --temporary-directory ",
     .roles = kReadsContents,
     .writes = {{{.targets = Targets::Options, .options = " -o --output "}}}},
    {.names = "sed",
     .short_options = "e:f:l:",
     .values = " --expression --file --line-length ",
     .roles = kReadsContents,
     .conditions = {{{.roles = kOverwrites, .when = " -i --in-place "}}},
     .writes = {{{.targets = Targets::AfterScript,
                  .options = " -e -f --expression --file ",
                  .when = " -i --in-place "}}}},
    {.names = "tee",
     .conditions = {{{.roles = kOverwrites, .unless = " -a --append "}}},
     .writes = {{{.targets = Targets::Operands}}}},
    {.names = "base64|base32|basenc",
     .short_options = "w:",
     .values = " --wrap ",
     .roles = kReadsContents,
     .conditions = {{{.roles = kDecodes, .when = " -d --decode -D "}}}},
    {.names = "xxd",
     .short_options = "c:g:l:s:o:",
     .roles = kReadsContents,
     .conditions = {{{.roles = kDecodes, .when = " -r -revert "}}}},
    {.names = "uudecode|rev|tr|zcat|bzcat|xzcat", .roles = kReadsContents | kDecodes},
    {.names = "printf", .conditions = {{{.roles = kDecodes, .when = " \\ "}}}},
    {.names = "echo", .conditions = {{{.roles = kDecodes, .when = " -e "}}}},
    {.names = "gunzip|bunzip2|unxz|unzstd",
     .short_options = "S:",
     .values = " --suffix ",
     .roles = kReadsContents | kDecodes,
     .writes = {{{.targets = Targets::Operands, .unless = " -c --stdout -l --list -t --test "}}}},
    {.names = "gzip|bzip2|xz|zstd|lz4",
     .short_options = "S:",
     .values = " --suffix ",
     .roles = kReadsContents,
     .writes = {{{.targets = Targets::Operands, .unless = " -c --stdout -l --list -t --test "}}}},

    // What copies, moves, links, makes, deletes or changes files.
    {.names = "cp",
     .short_options = "t:S:",
     .values = " --target-directory --suffix ",
     .roles = kReadsContents | kRecursive,
     .conditions = {{{.roles = kLinks, .when = " -s --symbolic-link "},
                     {.roles = kReadsWhole, .when = " -a --archive "}}},
     .writes = {{{.targets = Targets::Destination, .options = " -t --target-directory "}}}},
    {.names = "mv",
     .short_options = "t:S:",
     .values = " --target-directory --suffix ",
     .roles = kMovesAway,
     .writes = {{{.targets = Targets::Destination, .options = " -t --target-directory "}}}},
    {.names = "install",
     .short_options = "t:m:o:g:S:",
     .values = " --target-directory --mode --owner --group --suffix ",
     .writes = {{{.targets = Targets::Destination, .options = " -t --target-directory "}}}},
    {.names = "ln",
     .short_options = "t:S:",
     .values = " --target-directory --suffix ",
     .roles = kLinks,
     .conditions = {{{.roles = kOverwrites, .when = " -f --force "}}},
     .writes = {{{.targets = Targets::Destination, .options = " -t --target-directory "}}}},
    {.names = "link", .roles = kLinks, .writes = {{{.targets = Targets::Destination}}}},
    {.names = "mkdir|mkfifo|mknod",
     .short_options = "m:",
     .values = " --mode ",
     .writes = {{{.targets = Targets::Operands}}}},
    {.names = "touch",
     .short_options = "d:r:t:",
     .values = " --date --reference ",
     .writes = {{{.targets = Targets::Operands}}}},
    {.names = "chmod|chown|chgrp",
     .values = " --reference ",
     .writes = {{{.targets = Targets::AfterScript, .options = " --reference "}}}},
    {.names = "setfacl",
     .short_options = "m:M:x:X:",
     .values = " --modify --modify-file --remove --remove-file ",
     .writes = {{{.targets = Targets::Operands}}}},
    {.names = "rm", .roles = kDeletes},
    {.names = "unlink|rmdir|srm|wipe|trash|trash-put|trash-rm|gtrash|gvfs-rm|gvfs-trash",
     .roles = kDeletes},
    {.names = "trash-empty", .roles = kEmptiesTrash},
    {.names = "shred",
     .short_options = "n:s:",
     .values = " --iterations --size --random-source ",
     .roles = kOverwrites},
    {.names = "truncate",
     .short_options = "s:r:",
     .values = " --size --reference ",
     .roles = kOverwrites},
    {.names = "dd",
     .roles = kOverwrites,
     .writes = {{{.targets = Targets::Options, .options = " of "}}}},
    {.names = "gio", .roles = kSubcommands},
    {.names = "gio trash|gio remove|gio rm",
     .roles = kDeletes,
     .conditions = {{{.roles = kEmptiesTrash, .when = " --empty "}}}},
    {.names = "gio move|gio mv",
     .roles = kMovesAway,
     .writes = {{{.targets = Targets::Destination}}}},
    {.names = "gio copy|gio cp", .writes = {{{.targets = Targets::Destination}}}},
    {.names = "gio mime", .implied = Implied::MimeApps},
    {.names = "gio info|gio list|gio cat|gio tree", .roles = kReadsContents},
    {.names = "xdg-mime", .roles = kSubcommands},
    {.names = "xdg-mime default", .implied = Implied::MimeApps},
    {.names = "xdg-settings", .roles = kSubcommands},
    {.names = "xdg-settings set", .implied = Implied::MimeApps},
    {.names = "xdg-desktop-menu", .roles = kSubcommands},
    {.names = "xdg-desktop-menu install", .implied = Implied::Applications},

    // Archivers and copiers of whole trees.
    {.names = "tar|bsdtar|gtar",
     .short_options = "f:C:I:F:b:H:K:L:N:T:V:X:g:",
     .values = kTarValues,
     .roles = kReadsWhole,
     .conditions = {{{.roles = kMovesAway, .when = " --remove-files "}}},
     .writes = {{{.targets = Targets::Options,
                  .options = " -f --file ",
                  .when = " -c --create -r --append -u --update -A --catenate "},
                 {.targets = Targets::Folder,
                  .options = " -C --directory ",
                  .when = " -x --extract --get "}}},
     .folder_options = " -C --directory ",
     .carry = Carry::OptionValue,
     .carry_options = kTarCommands,
     .bundled_first = true},
    {.names = "zip",
     .short_options = "b:n:t:x:i:P:O:",
     .values = " -TT --unzip-command --temp-path --suffixes --exclude --include --password "
               "--output-file ",
     .roles = kReadsWhole,
     .conditions = {{{.roles = kMovesAway, .when = " -m --move "}}},
     .writes = {{{.targets = Targets::FirstOperand}}},
     .carry = Carry::OptionValue,
     .carry_options = " -TT --unzip-command "},
    {.names = "unzip",
     .short_options = "d:x:P:",
     .roles = kReadsWhole,
     .writes = {{{.targets = Targets::Folder, .options = " -d ", .unless = " -l -t -p -Z -v "}}}},
    {.names = "7z|7za|7zz",
     .roles = kReadsWhole,
     .conditions = {{{.roles = kMovesAway, .when = " -sdel "}}}},
    {.names = "rar|unrar|cpio|pax|restic|borg|duplicity", .roles = kReadsWhole},

    // Version control. A subcommand this table does not name changes the repository.
    {.names = "git",
     .short_options = "C:c:",
     .values = " --git-dir --work-tree --namespace --exec-path --config-env ",
     .roles = kSubcommands,
     .writes = {{{.targets = Targets::Folder, .options = " --work-tree "}}},
     .folder_options = " -C ",
     .carry = Carry::GitSettings},
    {.names = "git status|git log|git diff|git show|git blame|git grep|git ls-files|git "
              "ls-tree|git rev-parse|git rev-list|git describe|git shortlog|git cat-file|git "
              "help|git version|git whatchanged|git show-ref|git name-rev|git for-each-ref|git "
              "count-objects|git check-ignore|git check-attr|git var|git diff-tree|git "
              "diff-index|git diff-files|git range-diff|git verify-commit|git verify-tag|git "
              "show-branch|git cherry|git annotate|git bugreport",
     .roles = kReadsContents},
    {.names = "git branch|git tag|git stash|git worktree|git notes|git reflog",
     .writes = {{{.targets = Targets::Folder,
                  .options = " --work-tree ",
                  .when = " =add =rm =remove =delete =drop =pop =apply =push =clear =rename "
                          "=set-url =move =prune =update =init =deinit =sync =expire -d -D -m "
                          "-M -c -C --delete --move --copy "}}}},
    {.names = "git clone|git fetch|git pull",
     .writes = {{{.targets = Targets::Folder, .options = " --work-tree ", .unless = " --dry-run "}}},
     .net = Net::GitRemote},
    {.names = "git push|git ls-remote|git archive|git request-pull", .net = Net::GitRemote},
    {.names = "git remote|git submodule",
     .writes = {{{.targets = Targets::Folder,
                  .options = " --work-tree ",
                  .when = " =add =rm =remove =rename =set-url =prune =update =init =deinit "
                          "=sync "}}},
     .net = Net::GitRemote},
    {.names = "git send-email", .net = Net::Mail},
    {.names = "git daemon|git instaweb", .net = Net::Server},
    {.names = "git config", .implied = Implied::GitConfig},
    {.names = "git rm|git clean", .roles = kDeletes},

    // Fetching and sending over the network.
    {.names = "curl",
     .short_options = "A:b:c:C:D:d:E:e:F:H:K:m:o:P:Q:r:T:t:U:u:w:X:x:Y:y:z:",
     .values = kCurlValues,
     .writes = {{{.targets = Targets::Options, .options = " -o --output "},
                 {.targets = Targets::Folder,
                  .options = " --output-dir ",
                  .when = " -O --remote-name --remote-name-all "}}},
     .net = Net::Fetch,
     .host_options = " --url ",
     .send_options = " -d -F -T --data* --form* --upload-file --json ",
     .method_options = " -X --request "},
    {.names = "wget|wget2",
     .short_options = "O:o:a:P:U:e:i:t:T:w:Q:l:A:R:D:I:X:B:",
     .values = kWgetValues,
     .writes = {{{.targets = Targets::Options, .options = " -O --output-document "},
                 {.targets = Targets::Folder,
                  .options = " -P --directory-prefix ",
                  .unless = " -O --output-document --spider "}}},
     .net = Net::Fetch,
     .host_options = " --url ",
     .send_options = " --post-data --post-file --body-data --body-file ",
     .method_options = " --method "},
    {.names = "yt-dlp|youtube-dl",
     .short_options = "o:f:r:p:u:a:P:n:",
     .values = " --output --format --limit-rate --password --username --batch-file --paths "
               "--proxy --cookies ",
     .writes = {{{.targets = Targets::Options, .options = " -o --output "},
                 {.targets = Targets::Folder, .options = " -P --paths ", .unless = " -o --output "}}},
     .net = Net::Fetch,
     .host_options = " --url "},
    {.names = "ssh|autossh",
     .short_options = "B:b:c:D:E:e:F:I:i:J:L:l:m:O:o:P:p:Q:R:S:W:w:M:",
     .roles = kReadsCode | kOptionsFirst,
     .carry = Carry::SshOptions,
     .net = Net::Remote,
     .net_flags = kSshLike | kAlwaysConnects},
    {.names = "scp",
     .short_options = "c:D:F:i:J:l:o:P:S:",
     .roles = kReadsWhole,
     .writes = {{{.targets = Targets::Destination}}},
     .carry = Carry::SshOptions,
     .net = Net::Remote},
    {.names = "sftp",
     .short_options = "B:b:c:D:F:i:J:l:o:P:R:S:s:",
     .carry = Carry::SshOptions,
     .net = Net::Remote,
     .net_flags = kSshLike | kAlwaysConnects},
    {.names = "sshfs", .short_options = "o:p:", .carry = Carry::SshOptions, .net = Net::Remote},
    {.names = "rsync",
     .short_options = "e:T:B:f:M:",
     .values = kRsyncValues,
     .roles = kReadsWhole,
     .conditions = {{{.roles = kDeletes, .when = " --del* "},
                     {.roles = kMovesAway, .when = " --remove-source-files --remove-sent-files "}}},
     .writes = {{{.targets = Targets::Destination}}},
     .carry = Carry::OptionValue,
     .carry_options = " -e --rsh ",
     .net = Net::Remote},
    {.names = "nc|ncat|netcat",
     .short_options = "e:c:i:I:O:p:q:s:T:w:x:X:P:g:G:m:d:",
     .values = " --exec --sh-exec --proxy --proxy-type --source-port ",
     .net = Net::Connect,
     .host_options = " -h --host -H ",
     .server_when = " -l --listen --keep-open "},
    {.names = "socat", .net = Net::Socat},
    {.names = "openssl", .roles = kSubcommands, .conditions = {{{.roles = kDecodes, .when = " -d "}}}},
    {.names = "openssl base64|openssl enc", .roles = kDecodes},
    {.names = "openssl s_client|openssl s_time|openssl ocsp",
     .values = " -connect -url -host ",
     .net = Net::Connect,
     .host_options = " -connect -url -host "},
    {.names = "openssl s_server", .net = Net::Server},
    {.names = "iperf|iperf3",
     .short_options = "c:p:B:",
     .values = " --client --port --bind ",
     .net = Net::Connect,
     .host_options = " -c --client ",
     .server_when = " -s --server "},
    {.names = "getent", .roles = kSubcommands},
    {.names = "getent hosts|getent ahosts|getent ahostsv4|getent ahostsv6", .net = Net::Resolve},
    {.names = "gst-launch", .net = Net::Pipeline},
    {.names = "flask|hugo|mkdocs|jekyll|zola|hexo|django-admin", .roles = kSubcommands},
    {.names = "flask run|hugo server|hugo serve|hugo s|mkdocs serve|jekyll serve|jekyll "
              "server|jekyll s|zola serve|hexo server|hexo s|django-admin runserver",
     .net = Net::Server},
    {.names = "twine", .roles = kSubcommands},
    {.names = "twine upload|uv publish|poetry publish|flit publish|hatch publish",
     .net = Net::Publish,
     .host = "upload.pypi.org"},
    {.names = "flit", .roles = kSubcommands},
    {.names = "gem", .roles = kSubcommands},
    {.names = "gem push", .net = Net::Publish, .host = "rubygems.org"},
    {.names = "yarn publish|pnpm publish|bun publish",
     .net = Net::Publish,
     .host = "registry.npmjs.org"},
    {.names = "docker|podman|buildah|nerdctl", .roles = kSubcommands},
    {.names = "docker push|docker login|podman push|podman login|buildah push|buildah "
              "login|nerdctl push|nerdctl login",
     .net = Net::Registry,
     .host = "docker.io"},

    // Work left behind for later.
    {.names = "at|batch",
     .short_options = "q:f:t:",
     .roles = kReadsCode,
     .conditions = {{{.roles = kSchedules, .unless = " -l -r -d -c --list --help -V "}}}},
    {.names = "crontab|fcrontab",
     .short_options = "u:",
     .roles = kReadsCode,
     .conditions = {{{.roles = kSchedules, .when = " * ", .unless = " -l -V --help "}}}},
    {.names = "tmux", .short_options = "L:S:f:", .roles = kSubcommands},
    {.names = "tmux new|tmux new-session|tmux neww|tmux new-window",
     .short_options = "s:n:c:t:e:F:x:y:",
     .conditions = {{{.roles = kSchedules, .when = " -d "}}}},
    {.names = "screen",
     .short_options = "S:c:e:h:p:T:t:",
     .conditions = {{{.roles = kSchedules, .when = " -dm -dmS -d "}}}},
    {.names = "daemonize|start-stop-daemon", .roles = kSchedules},
    {.names = "systemctl|loginctl|launchctl", .roles = kSubcommands},
    {.names = "systemctl enable|systemctl reenable|systemctl link|systemctl add-wants|systemctl "
              "add-requires|systemctl preset|systemctl preset-all|systemctl edit|systemctl "
              "set-default|loginctl enable-linger|launchctl load|launchctl bootstrap|launchctl "
              "submit|launchctl enable",
     .roles = kSchedules},
    {.names = "update-rc.d|rc-update|chkconfig",
     .conditions = {{{.roles = kSchedules, .when = " =defaults =enable =add =on "}}}},

    // Build and test tools: each writes in the folder it runs in.
    {.names = "make|gmake|bmake",
     .short_options = "C:f:j:l:I:o:W:",
     .values = " --directory --file --makefile --jobs --load-average --include-dir ",
     .roles = kBuilds,
     .folder_options = " -C --directory "},
    {.names = "ninja|samu",
     .short_options = "C:f:j:k:l:d:t:w:",
     .roles = kBuilds,
     .folder_options = " -C "},
    {.names = "cmake",
     .short_options = "S:B:G:T:A:C:D:U:",
     .values = " --build --install --preset --target --config --parallel ",
     .roles = kBuilds,
     .folder_options = " --build -B "},
    {.names = "meson|scons|bazel|bazelisk|ant|sbt|lein|rake|ctest|tox|nox|pytest|py.test|mix|"
              "cabal|stack|dune|zig|swift|xcodebuild|composer|gradlew",
     .short_options = "C:",
     .roles = kBuilds,
     .folder_options = " -C "},
    {.names = "mvn", .short_options = "f:", .values = " --file ", .roles = kBuilds},
    {.names = "gradle",
     .short_options = "p:",
     .values = " --project-dir ",
     .roles = kBuilds,
     .folder_options = " -p --project-dir "},
    {.names = "cargo|go|dotnet", .roles = kBuilds | kSubcommands, .folder_options = " -C "},
    {.names = "cargo metadata|cargo tree|cargo search|cargo help|cargo locate-project|cargo "
              "pkgid|cargo read-manifest|cargo verify-project|cargo version|go version|go env|go "
              "list|go doc|go help|dotnet help",
     .roles = kReadsContents},
    {.names = "npm|pnpm|yarn",
     .short_options = "C:",
     .values = " --prefix --cwd --dir ",
     .roles = kBuilds | kSubcommands,
     .folder_options = " --prefix --cwd --dir -C "},
    {.names = "npm view|npm ls|npm list|npm outdated|npm search|npm help|npm config|npm "
              "root|npm prefix|npm whoami|npm ping|npm doctor|npm info|npm show|npm "
              "version|pnpm ls|pnpm list|pnpm outdated|yarn info|yarn list|yarn outdated|yarn "
              "why",
     .roles = kReadsContents},

    // Media: each output a file.
    {.names = "ffmpeg",
     .writes = {{{.targets = Targets::Operands}}},
     .flags = kFfmpegFlags},
    {.names = "ffprobe", .roles = kReadsContents, .flags = kFfmpegFlags},
    {.names = "convert|magick|sox|lame",
     .roles = kReadsContents,
     .writes = {{{.targets = Targets::Destination}}}},
    {.names = "pandoc|gcc|g++|cc|c++|clang|clang++",
     .short_options = "o:f:t:I:L:l:D:",
     .values = " --output --from --to ",
     .roles = kReadsContents,
     .writes = {{{.targets = Targets::Options, .options = " -o --output "}}}},

    // The network programs, by what they do there.
    {.names = "aria2c", .short_options = "d:i:o:x:s:j:U:", .values = " --dir --out --input-file --user-agent --header ", .net = Net::Fetch, .host_options = " --url "},
    {.names = "axel", .short_options = "o:n:s:H:", .values = " --output --num-connections --max-speed --header ", .net = Net::Fetch, .host_options = " --url "},
    {.names = "http", .short_options = "a:A:o:", .values = " --auth --auth-type --output --session ", .net = Net::Fetch, .host_options = " --url ", .net_flags = kRequestLine},
    {.names = "https", .short_options = "a:A:o:", .values = " --auth --auth-type --output --session ", .net = Net::Fetch, .host_options = " --url ", .net_flags = kRequestLine},
    {.names = "xh", .short_options = "a:A:o:", .values = " --auth --auth-type --output --session ", .net = Net::Fetch, .host_options = " --url ", .net_flags = kRequestLine},
    {.names = "xhs", .short_options = "a:A:o:", .values = " --auth --auth-type --output --session ", .net = Net::Fetch, .host_options = " --url ", .net_flags = kRequestLine},
    {.names = "curlie", .net = Net::Fetch, .host_options = " --url "},
    {.names = "lwp-request", .short_options = "m:C:c:H:P:o:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "lwp-download", .net = Net::Fetch, .host_options = " --url "},
    {.names = "lwp-mirror", .net = Net::Fetch, .host_options = " --url "},
    {.names = "GET", .short_options = "m:C:c:H:P:o:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "POST", .short_options = "m:C:c:H:P:o:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "HEAD", .short_options = "m:C:c:H:P:o:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "lynx", .net = Net::Fetch, .host_options = " --url "},
    {.names = "w3m", .short_options = "o:T:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "links", .net = Net::Fetch, .host_options = " --url "},
    {.names = "elinks", .net = Net::Fetch, .host_options = " --url "},
    {.names = "streamlink", .short_options = "o:", .values = " --output ", .net = Net::Fetch, .host_options = " --url "},
    {.names = "gallery-dl", .short_options = "d:D:o:", .values = " --directory --destination --option ", .net = Net::Fetch, .host_options = " --url "},
    {.names = "httrack", .short_options = "O:", .net = Net::Fetch, .host_options = " --url "},
    {.names = "mosh", .short_options = "p:", .values = " --ssh --port --predict ", .roles = kOptionsFirst, .net = Net::Remote, .net_flags = kSshLike | kAlwaysConnects},
    {.names = "ssh-copy-id", .short_options = "i:o:p:F:", .roles = kOptionsFirst, .net = Net::Remote, .net_flags = kSshLike | kAlwaysConnects},
    {.names = "ssh-keyscan", .short_options = "f:p:T:t:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "dbclient", .short_options = "i:l:p:L:R:J:W:", .roles = kOptionsFirst, .net = Net::Remote, .net_flags = kSshLike},
    {.names = "rsh", .short_options = "l:", .roles = kOptionsFirst, .net = Net::Remote, .net_flags = kSshLike},
    {.names = "rlogin", .short_options = "l:", .roles = kOptionsFirst, .net = Net::Remote, .net_flags = kSshLike},
    {.names = "rcp", .net = Net::Remote},
    {.names = "rclone", .values = " --config ", .net = Net::Remote, .net_flags = kAlwaysConnects},
    {.names = "smbclient", .short_options = "U:W:I:p:A:s:O:n:l:m:d:R:", .values = " --user --workgroup --ip-address --port ", .net = Net::Remote, .net_flags = kAlwaysConnects | kShareHost},
    {.names = "cryptcat", .short_options = "e:c:i:I:O:p:q:s:T:w:x:X:P:g:G:m:k:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "pwncat", .short_options = "e:c:p:s:w:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "telnet", .short_options = "l:b:e:n:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ftp", .short_options = "P:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "tftp", .short_options = "m:c:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "lftp", .short_options = "u:e:p:f:c:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ncftp", .short_options = "u:P:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ncftpput", .short_options = "u:P:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ncftpget", .short_options = "u:P:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ftpget", .short_options = "u:P:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ftpput", .short_options = "u:P:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ssl_client", .short_options = "s:e:n:I:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "gnutls-cli", .short_options = "p:", .values = " --port ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "nmap", .short_options = "p:o:i:I:s:S:D:e:g:", .net = Net::Connect, .host_options = " -h --host -H ", .net_flags = kManyHosts},
    {.names = "ping", .short_options = "c:i:s:I:t:w:W:l:M:p:Q:T:m:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ping6", .short_options = "c:i:s:I:t:w:W:l:M:p:Q:T:m:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "fping", .short_options = "c:i:p:b:B:t:r:O:", .net = Net::Connect, .host_options = " -h --host -H ", .net_flags = kManyHosts},
    {.names = "traceroute", .short_options = "f:m:n:p:q:w:s:z:N:t:i:I:s:g:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "traceroute6", .short_options = "f:m:n:p:q:w:s:z:N:t:i:I:s:g:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "tracepath", .short_options = "l:m:p:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mtr", .short_options = "c:i:s:I:a:B:f:m:P:L:Q:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "arping", .short_options = "c:i:I:s:w:f:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "hping3", .short_options = "c:i:p:s:d:I:a:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "redis-cli", .short_options = "h:p:a:s:n:u:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mysql", .short_options = "h:P:u:p:D:S:e:", .values = " --host --port --user --password --database --socket --execute ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mariadb", .short_options = "h:P:u:p:D:S:e:", .values = " --host --port --user --password --database --socket --execute ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "psql", .short_options = "h:p:U:d:c:f:", .values = " --host --port --username --dbname --command --file ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mongo", .short_options = "u:p:e:", .values = " --host --port --username --password --eval ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mongosh", .short_options = "u:p:e:", .values = " --host --port --username --password --eval ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "ldapsearch", .short_options = "H:h:b:D:w:s:f:p:y:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mosquitto_pub", .short_options = "h:p:t:m:i:u:P:f:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "mosquitto_sub", .short_options = "h:p:t:i:u:P:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "kcat", .short_options = "b:t:p:P:X:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "kafkacat", .short_options = "b:t:p:P:X:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "grpcurl", .short_options = "d:", .values = " --d --proto --import-path ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "websocat", .short_options = "H:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "wscat", .short_options = "c:H:p:", .values = " --connect --header ", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "xfreerdp", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "rdesktop", .short_options = "u:d:p:g:", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "vncviewer", .net = Net::Connect, .host_options = " -h --host -H "},
    {.names = "dig", .short_options = "b:c:f:k:p:q:t:x:y:", .net = Net::Resolve},
    {.names = "host", .short_options = "t:c:W:N:R:", .net = Net::Resolve},
    {.names = "nslookup", .net = Net::Resolve},
    {.names = "drill", .short_options = "c:p:s:k:t:", .net = Net::Resolve},
    {.names = "delv", .short_options = "a:b:c:p:q:t:x:", .net = Net::Resolve},
    {.names = "kdig", .short_options = "b:c:p:q:t:x:k:", .net = Net::Resolve},
    {.names = "whois", .short_options = "h:p:i:", .values = " --host --port ", .net = Net::Resolve},
    {.names = "resolvectl", .short_options = "i:p:t:", .values = " --interface --type --class ", .roles = kSubcommands, .net = Net::Resolve},
    {.names = "systemd-resolve", .short_options = "i:p:t:", .values = " --interface --type --class ", .net = Net::Resolve},
    {.names = "avahi-resolve", .net = Net::Resolve},
    {.names = "avahi-resolve-host-name", .net = Net::Resolve},
    {.names = "nsupdate", .short_options = "k:y:r:t:u:", .net = Net::Resolve},
    {.names = "mail", .short_options = "s:a:c:b:r:S:A:q:", .net = Net::Mail},
    {.names = "mailx", .short_options = "s:a:c:b:r:S:A:q:", .net = Net::Mail},
    {.names = "s-nail", .short_options = "s:a:c:b:r:S:A:q:", .net = Net::Mail},
    {.names = "sendmail", .short_options = "F:f:r:C:o:B:N:R:V:O:X:", .net = Net::Mail},
    {.names = "mutt", .short_options = "s:a:c:b:F:H:i:I:", .net = Net::Mail},
    {.names = "neomutt", .short_options = "s:a:c:b:F:H:i:I:", .net = Net::Mail},
    {.names = "msmtp", .short_options = "a:C:f:X:P:", .values = " --account --host --port --from --file ", .net = Net::Mail},
    {.names = "ssmtp", .short_options = "F:f:r:C:", .net = Net::Mail},
    {.names = "swaks", .short_options = "t:f:s:p:", .values = " --to --from --server --port --data --body --attach ", .net = Net::Mail},
    {.names = "aws", .net = Net::Service},
    {.names = "gsutil", .net = Net::Service},
    {.names = "gcloud", .net = Net::Service},
    {.names = "az", .net = Net::Service},
    {.names = "s3cmd", .net = Net::Service},
    {.names = "azcopy", .net = Net::Service},
    {.names = "b2", .net = Net::Service},
    {.names = "doctl", .net = Net::Service},
    {.names = "heroku", .net = Net::Service},
    {.names = "fly", .net = Net::Service},
    {.names = "flyctl", .net = Net::Service},
    {.names = "vercel", .net = Net::Service},
    {.names = "netlify", .net = Net::Service},
    {.names = "wrangler", .net = Net::Service},
    {.names = "firebase", .net = Net::Service},
    {.names = "kubectl", .net = Net::Service},
    {.names = "gh", .net = Net::Service, .host = "github.com"},
    {.names = "glab", .net = Net::Service, .host = "gitlab.com"},
    {.names = "http-server", .net = Net::Server},
    {.names = "serve", .net = Net::Server},
    {.names = "live-server", .net = Net::Server},
    {.names = "lighttpd", .net = Net::Server},
    {.names = "nginx", .net = Net::Server},
    {.names = "caddy", .net = Net::Server},
    {.names = "darkhttpd", .net = Net::Server},
    {.names = "miniserve", .net = Net::Server},
    {.names = "webfsd", .net = Net::Server},
    {.names = "thttpd", .net = Net::Server},
    {.names = "mini_httpd", .net = Net::Server},
    {.names = "httpd", .net = Net::Server},
    {.names = "apache2", .net = Net::Server},
    {.names = "sshd", .net = Net::Server},
    {.names = "dropbear", .net = Net::Server},
    {.names = "vsftpd", .net = Net::Server},
    {.names = "proftpd", .net = Net::Server},
    {.names = "pure-ftpd", .net = Net::Server},
    {.names = "ngrok", .net = Net::Server},
    {.names = "cloudflared", .net = Net::Server},
    {.names = "lt", .net = Net::Server},
    {.names = "localtunnel", .net = Net::Server},
    {.names = "bore", .net = Net::Server},
    {.names = "frpc", .net = Net::Server},
    {.names = "frps", .net = Net::Server},
    {.names = "chisel", .net = Net::Server},
    {.names = "jupyter", .net = Net::Server},
    {.names = "jupyter-notebook", .net = Net::Server},
    {.names = "jupyter-lab", .net = Net::Server},
    {.names = "uvicorn", .net = Net::Server},
    {.names = "gunicorn", .net = Net::Server},
    {.names = "hypercorn", .net = Net::Server},
    {.names = "waitress-serve", .net = Net::Server},
    {.names = "daphne", .net = Net::Server},
    {.names = "twistd", .net = Net::Server},
    {.names = "ttyd", .net = Net::Server},
    {.names = "gotty", .net = Net::Server},
    {.names = "websocketd", .net = Net::Server},
    {.names = "tcpserver", .net = Net::Server},
    {.names = "tmate", .net = Net::Server},
    {.names = "upterm", .net = Net::Server},
    {.names = "sshx", .net = Net::Server},
    {.names = "updog", .net = Net::Server},
    {.names = "uploadserver", .net = Net::Server},
};

// The programs the table does not hold: any word may be a path, and these options move them.
constexpr Program kUnknown = {
    .names = "",
    .roles = kReadsContents | kRecursive,
    .folder_options = " -C --directory --chdir --cwd --work-tree --prefix ",
};

// Each name of each row once, built on first use.
const std::unordered_map<std::string_view, const Program*>& rows_by_name() {
    // The lambda runs once, when this line is first reached. The language makes other threads that
    // arrive in the meantime wait until the map is complete, so no lock is needed here, and after
    // that the map is only read.
    static const auto by_name = [] {
        // The keys are views into the name literals of the table, and the values point at its
        // rows. Both live as long as the program, so nothing is copied and nothing can dangle. A
        // row whose names were put together at run time would break this.
        std::unordered_map<std::string_view, const Program*> out;
        // The reference is needed: the map stores the address of `p`, which has to be that of the
        // row in the table and not of a copy that ends with the loop step.
        for (const auto& p : kPrograms) {
            std::string_view names = p.names;
            // Cuts one name off the front in each round. "head|tail" first stores "head" and
            // leaves "tail", then stores "tail" and leaves nothing, which ends the loop; both
            // names point to the same row. A row with an empty name string would add no key.
            while (!names.empty()) {
                const auto bar = names.find('|');
                // For the last name `bar` is npos, and substr(0, npos) takes all that is left.
                // Names of subcommands keep their blank, so "git log" is one key beside "git".
                // emplace leaves an existing key as it is: if a name stood in two rows, the
                // earlier row would win and the later one would be ignored for that name without
                // any sign.
                out.emplace(names.substr(0, bar), &p);
                // npos has to be handled apart: npos + 1 wraps round to 0, so substr would return
                // the last name again and the loop would not end.
                names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
            }
        }
        return out;
    }();
    return by_name;
}

// Looks a name up just as it is spelled, letter case included: "GET" and "R" have rows, while
// "get" and "r" find nothing. Versions and build suffixes are the business of find_program, so
// "python3" gives null here although "python" is in the table. The pointer stays valid for the
// whole run.
const Program* exact(std::string_view name) {
    const auto& rows = rows_by_name();
    const auto it = rows.find(name);
    return it == rows.end() ? nullptr : it->second;
}

}  // namespace

// Goes from the most exact reading to the loosest and stops at the first that fits; null means the
// table has nothing to say, and callers have to test for it. The name must come without its
// folder, as program_name returns it, because "/usr/bin/curl" is no key. An empty name passes
// through all the steps and gives null.
const Program* find_program(std::string_view name) {
    // This has to come before digits are cut off, because many names end in digits that belong to
    // them: "sqlite3", "base64", "iperf3" and "ping6" have rows under these spellings, and "b2"
    // without its digit would be looked up as "b".
    if (const auto* p = exact(name)) return p;
    // A subcommand of a row whose base name was found another way ("python3 -m", "nc.x y").
    if (const auto space = name.find(' '); space != std::string_view::npos) return nullptr;
    // Multi-call programs and builds of one ("busybox-static", "nc.openbsd").
    for (const std::string_view base : {"busybox", "toybox", "gst-launch"}) {
        // The prefix is enough here, so "busybox-static" gets the row of busybox, whose kWraps
        // makes program_start go on to the applet named behind it. "gst-launch-1.0" is also
        // answered at this point. Each of the three bases has a row of its own, so the result is
        // not null; a base added to the loop needs one too.
        if (name.starts_with(base)) return exact(base);
    }
    // The dot is part of the test, so "nc.openbsd" gets the row of nc while other names that begin
    // with the same letters do not: "ncdu" goes on to the steps below, has no version to cut off
    // and ends as null.
    if (name.starts_with("nc.")) return exact("nc");
    // A versioned name: "python3.12", "php8.2", "perl5.36", "gst-launch-1.0".
    std::string_view bare = name;
    // Takes digits and dots off the end until something else stands there: "python3.12" loses "2",
    // "1", "." and "3" and becomes "python". Digits inside a name stay, since the loop stops at
    // the first other character from the right. The test for empty comes first because back() on
    // an empty view is undefined, and a name such as "42" is used up entirely.
    while (!bare.empty() && ((bare.back() >= '0' && bare.back() <= '9') || bare.back() == '.')) {
        bare.remove_suffix(1);
    }
    // Versions are often set off by a dash: "clang-15" is "clang-" after the loop and "clang"
    // after this line, and "g++-13" becomes "g++". One dash at most is removed.
    if (bare.ends_with('-')) bare.remove_suffix(1);
    // With the same length nothing was cut off, and the lookup at the top has already failed for
    // that spelling. An empty rest means the name held only digits and dots, which names no
    // program.
    if (bare.size() == name.size() || bare.empty()) return nullptr;
    // Can still give null: "foo2" is looked up as "foo", which has no row. The shortened name is
    // not cut any further, so there is one try for each name.
    return exact(bare);
}

// The row for programs that find_program does not know. It reckons with more rather than less:
// operands count as files whose contents are read, whole folders included, and the usual spellings
// of a folder option are taken to move them. The row is not part of the table, so neither
// find_program nor program_table returns it, and a caller has to ask for it after a null. The
// reference stays valid for the whole run.
const Program& unknown_program() { return kUnknown; }

// Whether `name` stands as a whole word in `names`, a list separated by single blanks. The search
// finds the text anywhere, and the check of its two neighbours then rejects a hit inside a longer
// word. For "-o" in " -ok -okdir " the hits at 1 and 5 are both followed by "k", so the answer is
// false. Letter case counts, so a caller that wants it ignored lowers the name first, as
// ssh_commands does. Blanks separate the words here, so a tab or a line break in a list would not.
bool one_of(std::string_view name, std::string_view names) {
    // An empty name would be found at position 0, and in a list that begins with a blank it would
    // pass the check below as a word. An empty word in a command would then match nearly all the
    // lists in the table.
    if (name.empty()) return false;
    // A rejected hit does not end the search, because the whole word may come later: in "
    // --data-raw --data " the name "--data" is first found at the start of "--data-raw" and only
    // then as itself. Going on at `at + 1` makes sure that each round moves forward.
    for (auto at = names.find(name); at != std::string_view::npos;
         at = names.find(name, at + 1)) {
        const auto end = at + name.size();
        // The tests for the two ends of the list come first, so that names[at - 1] and names[end]
        // are read only inside it. They also let a list do without its outer blanks: "-e" is found
        // in "-c -e" although nothing follows it.
        if ((at == 0 || names[at - 1] == ' ') && (end == names.size() || names[end] == ' ')) {
            return true;
        }
    }
    return false;
}

// Answers through find_program, so a versioned name counts as well: "bash5.2" is cut to "bash" and
// gives true. "eval" and "source" have rows but lack kShell, since they are commands inside a
// shell and not shells. A path has to go through program_name first, because "/bin/sh" matches no
// row and gives false.
bool is_shell(std::string_view name) {
    const auto* p = find_program(name);
    // An unknown name has no row, so the null test has to stand before the roles are read.
    return p != nullptr && (p->roles & kShell) != 0;
}

// Cuts the folder off the word a program was called by, which leaves the name the table is keyed
// by: "/usr/bin/curl" gives "curl", "./run" gives "run", and a word without a slash comes back
// unchanged. The result is a view into the characters of `word`, so it must not outlive the string
// behind it.
std::string_view program_name(std::string_view word) {
    const auto slash = word.rfind('/');
    // For a word that ends in "/" the cut falls exactly at its end, which substr allows, and the
    // result is empty; find_program then answers null for it.
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// Gives a view of the rows in the order they are written, without a copy and without building the
// map. A row of several names comes once, with its names still joined by "|", so a caller that
// wants single names has to split them.
std::span<const Program> program_table() { return kPrograms; }

}  // namespace vellumora::guard
