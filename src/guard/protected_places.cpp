/*
 * Holds the constant tables that say which paths are protected, which application state under the
 * home folder stays visible, and which file names look like keys, with the small functions that
 * read them. A place is written as one string; place_base tells what it hangs from and place_path
 * gives the bare path to compare. home_view walks the shown table with that bare path and sorts a
 * path under home into one of four views, without consulting the protected table. Key files are
 * told by name first, and a separate scan of the text can confirm a private key line. Nothing here
 * changes at run time.
 */
#include "guard/protected_places.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <string>

#include "core/text.hpp"

namespace vellumora::guard {
namespace {

// Rows of kPlaces give a place, what it holds, a path it covers and a near miss it must not cover.
// A place ending in "/" is illustrated by a path below it, a place without the slash by that path
// itself, and a place with a wildcard by a name that fits it ("~/.*history" by "~/.bash_history").
// Keep both samples true to the place when a row is edited.
constexpr Holds S = Holds::Secrets;
// Rows may overlap and disagree: "~/.config/git/" is marked with this value, while
// "~/.config/git/credentials" further down holds secrets. The broader row stands first, so a
// lookup that stopped at the first matching row would miss the secret one. Take this into account
// before changing how rows are matched or ordered.
constexpr Holds R = Holds::Runs;
// Two history files do not carry this value: the ones under "~/.config/zsh/" and "~/.ipython/" are
// marked as secrets. Code that gathers the rows with this value therefore does not get every
// history in the table.
constexpr Holds H = Holds::History;

// The small places come first and the large profile folders last: the guard's search for a
// second hard link goes through them in this order and gives up after a number of entries.
constexpr ProtectedPlace kPlaces[] = {
    // What a shell, a log-in or a desktop session runs at its start or end.
    {"~/.zshrc", R, "~/.zshrc", "~/.zshrc.bak"},
    {"~/.zprofile", R, "~/.zprofile", "~/.zprofile.bak"},
    {"~/.zshenv", R, "~/.zshenv", "~/.zshenv.bak"},
    {"~/.zlogin", R, "~/.zlogin", "~/.zlogin.bak"},
    {"~/.zlogout", R, "~/.zlogout", "~/.zlogout.bak"},
    {"~/.config/zsh/", R, "~/.config/zsh/x", "~/.config/zsh.bak/x"},
    {"~/.bashrc", R, "~/.bashrc", "~/.bashrc.bak"},
    {"~/.bash_profile", R, "~/.bash_profile", "~/.bash_profile.bak"},
    {"~/.bash_login", R, "~/.bash_login", "~/.bash_login.bak"},
    {"~/.bash_logout", R, "~/.bash_logout", "~/.bash_logout.bak"},
    {"~/.bash_aliases", R, "~/.bash_aliases", "~/.bash_aliases.bak"},
    {"~/.bashrc.d/", R, "~/.bashrc.d/x", "~/.bashrc.d.bak/x"},
    {"~/.profile", R, "~/.profile", "~/.profile.bak"},
    {"~/.profile.d/", R, "~/.profile.d/x", "~/.profile.d.bak/x"},
    {"~/.config/fish/", R, "~/.config/fish/x", "~/.config/fish.bak/x"},
    {"~/.cshrc", R, "~/.cshrc", "~/.cshrc.bak"},
    {"~/.tcshrc", R, "~/.tcshrc", "~/.tcshrc.bak"},
    {"~/.login", R, "~/.login", "~/.login.bak"},
    {"~/.logout", R, "~/.logout", "~/.logout.bak"},
    {"~/.kshrc", R, "~/.kshrc", "~/.kshrc.bak"},
    {"~/.mkshrc", R, "~/.mkshrc", "~/.mkshrc.bak"},
    {"~/.xprofile", R, "~/.xprofile", "~/.xprofile.bak"},
    {"~/.xsession", R, "~/.xsession", "~/.xsession.bak"},
    {"~/.xsessionrc", R, "~/.xsessionrc", "~/.xsessionrc.bak"},
    {"~/.xinitrc", R, "~/.xinitrc", "~/.xinitrc.bak"},
    {"~/.pam_environment", R, "~/.pam_environment", "~/.pam_environment.bak"},
    // What a log-in, a session, a program's next start or an opened file runs unasked.
    {"~/Library/LaunchAgents/", R, "~/Library/LaunchAgents/x", "~/Library/LaunchAgents.bak/x"},
    {"~/Library/LaunchDaemons/", R, "~/Library/LaunchDaemons/x", "~/Library/LaunchDaemons.bak/x"},
    {"~/.config/autostart/", R, "~/.config/autostart/x", "~/.config/autostart.bak/x"},
    {"~/.config/autostart-scripts/", R, "~/.config/autostart-scripts/x",
     "~/.config/autostart-scripts.bak/x"},
    {"~/.config/plasma-workspace/", R, "~/.config/plasma-workspace/x",
     "~/.config/plasma-workspace.bak/x"},
    {"~/.config/lxsession/", R, "~/.config/lxsession/x", "~/.config/lxsession.bak/x"},
    {"~/.config/openbox/", R, "~/.config/openbox/x", "~/.config/openbox.bak/x"},
    {"~/.config/i3/", R, "~/.config/i3/x", "~/.config/i3.bak/x"},
    {"~/.config/sway/", R, "~/.config/sway/x", "~/.config/sway.bak/x"},
    {"~/.config/hypr/", R, "~/.config/hypr/x", "~/.config/hypr.bak/x"},
    {"~/.config/systemd/", R, "~/.config/systemd/x", "~/.config/systemd.bak/x"},
    {"~/.local/share/systemd/", R, "~/.local/share/systemd/x", "~/.local/share/systemd.bak/x"},
    {"~/.local/share/dbus-1/", R, "~/.local/share/dbus-1/x", "~/.local/share/dbus-1.bak/x"},
    {"~/.local/share/applications/", Holds::RunsPublic, "~/.local/share/applications/x.desktop",
     "~/.local/share/applications.bak/x.desktop"},
    {"*/share/applications/", Holds::RunsPublic, "/usr/share/applications/x.desktop",
     "/usr/share/applications.bak/x.desktop"},
    {"~/.config/environment.d/", R, "~/.config/environment.d/x", "~/.config/environment.d.bak/x"},
    {"~/.config/mimeapps.list", R, "~/.config/mimeapps.list", "~/.config/mimeapps.list.bak"},
    {"~/.local/bin/", R, "~/.local/bin/x", "~/.local/bin.bak/x"},
    // The folders that hold several of these, named whole.
    {"~/.config", Holds::Several, "~/.config", "~/.config.bak"},
    {"~/.local", Holds::Several, "~/.local", "~/.local.bak"},
    {"~/.local/share", Holds::Several, "~/.local/share", "~/.local/share.bak"},
    {"~/.git", Holds::Several, "~/.git", "~/.git.bak"},
    // Editors, version control and terminals: what they run when they start or open a file.
    {"~/.vimrc", R, "~/.vimrc", "~/.vimrc.bak"},
    {"~/.vim/", R, "~/.vim/x", "~/.vim.bak/x"},
    {"~/.config/nvim/", R, "~/.config/nvim/x", "~/.config/nvim.bak/x"},
    {"~/.emacs", R, "~/.emacs", "~/.emacs.bak"},
    {"~/.emacs.d/", R, "~/.emacs.d/x", "~/.emacs.d.bak/x"},
    {"~/.tmux.conf", R, "~/.tmux.conf", "~/.tmux.conf.bak"},
    {"~/.config/tmux/", R, "~/.config/tmux/x", "~/.config/tmux.bak/x"},
    {"~/.screenrc", R, "~/.screenrc", "~/.screenrc.bak"},
    // What an interpreter or a debugger loads at each start: the user's own Python packages
    // (their .pth files and usercustomize run with every Python), IPython's start-up folder, the
    // debugger's start files.
    {"~/.local/lib/", R, "~/.local/lib/x", "~/.local/lib.bak/x"},
    {"~/.ipython/", R, "~/.ipython/x", "~/.ipython.bak/x"},
    {"~/.gdbinit", R, "~/.gdbinit", "~/.gdbinit.bak"},
    {"~/.config/gdb/", R, "~/.config/gdb/x", "~/.config/gdb.bak/x"},
    {"~/.gitconfig", R, "~/.gitconfig", "~/.gitconfig.bak"},
    {"~/.config/git/", R, "~/.config/git/config", "~/.config/git.bak/config"},
    {"~/.git/config", R, "~/.git/config", "~/.git/config.bak"},
    {"~/.git/hooks/", R, "~/.git/hooks/x", "~/.git/hooks.bak/x"},
    {"~/.hgrc", R, "~/.hgrc", "~/.hgrc.bak"},
    {"~/.config/hg/", R, "~/.config/hg/x", "~/.config/hg.bak/x"},
    // The program's own data, caches and settings, where the program keeps them (the data and
    // cache folders follow the XDG variables), and its data folder by its name wherever a copy
    // of it stands.
    {"~/.config/vellumora/", Holds::ProgramData, "~/.config/vellumora/x",
     "~/.config/vellumora.bak/x"},
    {"~/.cache/vellumora/", Holds::ProgramData, "~/.cache/vellumora/models/x.onnx",
     "~/.cache/vellumora.bak/x"},
    {"~/.local/share/com.vellumora.player/", Holds::ProgramData,
     "~/.local/share/com.vellumora.player/vellumora.db",
     "~/.local/share/com.vellumora.player.bak/x"},
    {"~/.cache/com.vellumora.player/", Holds::ProgramData, "~/.cache/com.vellumora.player/x",
     "~/.cache/com.vellumora.player.bak/x"},
    {"*/com.vellumora.player/", Holds::ProgramData, "/mnt/copy/com.vellumora.player/x",
     "/mnt/copy/com.vellumora.player.bak/x"},
    // What a log-in, a scheduled table or a new shell of the system runs.
    {"/etc/profile", R, "/etc/profile", "/etc/profile.bak"},
    {"/etc/profile.d/", R, "/etc/profile.d/x", "/etc/profile.d.bak/x"},
    {"/etc/bash.bashrc", R, "/etc/bash.bashrc", "/etc/bash.bashrc.bak"},
    {"/etc/bashrc", R, "/etc/bashrc", "/etc/bashrc.bak"},
    {"/etc/zsh/", R, "/etc/zsh/x", "/etc/zsh.bak/x"},
    {"/etc/environment", R, "/etc/environment", "/etc/environment.bak"},
    {"/etc/ld.so.preload", R, "/etc/ld.so.preload", "/etc/ld.so.preload.bak"},
    {"/etc/crontab", R, "/etc/crontab", "/etc/crontab.bak"},
    {"/etc/cron.d/", R, "/etc/cron.d/x", "/etc/cron.d.bak/x"},
    {"/etc/cron.hourly/", R, "/etc/cron.hourly/x", "/etc/cron.hourly.bak/x"},
    {"/etc/cron.daily/", R, "/etc/cron.daily/x", "/etc/cron.daily.bak/x"},
    {"/etc/cron.weekly/", R, "/etc/cron.weekly/x", "/etc/cron.weekly.bak/x"},
    {"/etc/cron.monthly/", R, "/etc/cron.monthly/x", "/etc/cron.monthly.bak/x"},
    {"/var/spool/cron/", R, "/var/spool/cron/x", "/var/spool/cron.bak/x"},
    {"/etc/systemd/", R, "/etc/systemd/x", "/etc/systemd.bak/x"},
    {"/etc/xdg/autostart/", R, "/etc/xdg/autostart/x", "/etc/xdg/autostart.bak/x"},
    {"/etc/rc.local", R, "/etc/rc.local", "/etc/rc.local.bak"},
    {"/etc/init.d/", R, "/etc/init.d/x", "/etc/init.d.bak/x"},
    {"/etc/gitconfig", R, "/etc/gitconfig", "/etc/gitconfig.bak"},
    {"/etc/sudoers", R, "/etc/sudoers", "/etc/sudoers.bak"},
    {"/etc/sudoers.d/", R, "/etc/sudoers.d/x", "/etc/sudoers.d.bak/x"},

    // Private keys and certificates' keys.
    {"~/.ssh/", S, "~/.ssh/id_ed25519", "~/.ssh.bak/id_ed25519"},
    {"~/.gnupg/", S, "~/.gnupg/private-keys-v1.d/x.key", "~/.gnupg.bak/x.key"},
    {"~/.pki/", S, "~/.pki/nssdb/key4.db", "~/.pki.bak/nssdb/key4.db"},
    {"~/.config/sops/", S, "~/.config/sops/age/keys.txt", "~/.config/sops.bak/age/keys.txt"},
    // Cloud and developer tools: the files that hand them their passwords and tokens.
    {"~/.aws/", S, "~/.aws/credentials", "~/.aws.bak/credentials"},
    {"~/.azure/", S, "~/.azure/msal_token_cache.json", "~/.azure.bak/msal_token_cache.json"},
    {"~/.config/gcloud/", S, "~/.config/gcloud/credentials.db",
     "~/.config/gcloud.bak/credentials.db"},
    {"~/.kube/", S, "~/.kube/config", "~/.kube.bak/config"},
    {"~/.minikube/", S, "~/.minikube/profiles/minikube/client.key",
     "~/.minikube.bak/profiles/minikube/client.key"},
    {"~/.docker/", S, "~/.docker/config.json", "~/.docker.bak/config.json"},
    {"~/.config/containers/auth.json", S, "~/.config/containers/auth.json",
     "~/.config/containers/registries.conf"},
    {"~/.config/gh/", S, "~/.config/gh/hosts.yml", "~/.config/gh.bak/hosts.yml"},
    {"~/.config/hub", S, "~/.config/hub", "~/.config/hub.bak"},
    {"~/.config/glab-cli/", S, "~/.config/glab-cli/config.yml",
     "~/.config/glab-cli.bak/config.yml"},
    {"~/.netrc", S, "~/.netrc", "~/.netrc.bak"},
    {"~/.git-credentials", S, "~/.git-credentials", "~/.git-credentials.bak"},
    {"~/.config/git/credentials", S, "~/.config/git/credentials", "~/.config/git.bak/credentials"},
    {"~/.subversion/auth/", S, "~/.subversion/auth/svn.simple/x", "~/.subversion/config"},
    {"~/.npmrc", S, "~/.npmrc", "~/.npmrc.bak"},
    {"~/.yarnrc", S, "~/.yarnrc", "~/.yarnrc.bak"},
    {"~/.yarnrc.yml", S, "~/.yarnrc.yml", "~/.yarnrc.yml.bak"},
    {"~/.config/configstore/", S, "~/.config/configstore/firebase-tools.json",
     "~/.config/configstore.bak/firebase-tools.json"},
    {"~/.pypirc", S, "~/.pypirc", "~/.pypirc.bak"},
    {"~/.cargo/credentials", S, "~/.cargo/credentials", "~/.cargo/bin/cargo"},
    {"~/.cargo/credentials.toml", S, "~/.cargo/credentials.toml", "~/.cargo/config.toml"},
    {"~/.gem/credentials", S, "~/.gem/credentials", "~/.gem/specs/x"},
    {"~/.m2/settings.xml", S, "~/.m2/settings.xml", "~/.m2/repository/x.jar"},
    {"~/.m2/settings-security.xml", S, "~/.m2/settings-security.xml", "~/.m2/settings.xml.bak"},
    {"~/.gradle/gradle.properties", S, "~/.gradle/gradle.properties", "~/.gradle/caches/x"},
    {"~/.config/composer/auth.json", S, "~/.config/composer/auth.json",
     "~/.config/composer/composer.json"},
    {"~/.composer/auth.json", S, "~/.composer/auth.json", "~/.composer/composer.json"},
    {"~/.nuget/NuGet/NuGet.Config", S, "~/.nuget/NuGet/NuGet.Config", "~/.nuget/packages/x"},
    {"~/.pgpass", S, "~/.pgpass", "~/.pgpass.bak"},
    {"~/.my.cnf", S, "~/.my.cnf", "~/.my.cnf.bak"},
    {"~/.databrickscfg", S, "~/.databrickscfg", "~/.databrickscfg.bak"},
    {"~/.terraform.d/credentials.tfrc.json", S, "~/.terraform.d/credentials.tfrc.json",
     "~/.terraform.d/plugins/x"},
    {"~/.terraformrc", S, "~/.terraformrc", "~/.terraformrc.bak"},
    {"~/.vault-token", S, "~/.vault-token", "~/.vault-token.bak"},
    {"~/.s3cfg", S, "~/.s3cfg", "~/.s3cfg.bak"},
    {"~/.boto", S, "~/.boto", "~/.boto.bak"},
    {"~/.config/doctl/", S, "~/.config/doctl/config.yaml", "~/.config/doctl.bak/config.yaml"},
    {"~/.config/hcloud/", S, "~/.config/hcloud/cli.toml", "~/.config/hcloud.bak/cli.toml"},
    {"~/.config/linode-cli", S, "~/.config/linode-cli", "~/.config/linode-cli.bak"},
    {"~/.oci/", S, "~/.oci/config", "~/.oci.bak/config"},
    {"~/.pulumi/credentials.json", S, "~/.pulumi/credentials.json", "~/.pulumi/plugins/x"},
    {"~/.cloudflared/", S, "~/.cloudflared/cert.pem", "~/.cloudflared.bak/cert.pem"},
    {"~/.config/ngrok/", S, "~/.config/ngrok/ngrok.yml", "~/.config/ngrok.bak/ngrok.yml"},
    {"~/.ngrok2/", S, "~/.ngrok2/ngrok.yml", "~/.ngrok2.bak/ngrok.yml"},
    {"~/.config/rclone/", S, "~/.config/rclone/rclone.conf", "~/.config/rclone.bak/rclone.conf"},
    {"~/.dropbox/", S, "~/.dropbox/instance1/hostkeys", "~/.dropbox.bak/instance1/hostkeys"},
    {"~/.config/syncthing/", S, "~/.config/syncthing/key.pem", "~/.config/syncthing.bak/key.pem"},
    {"~/.local/state/syncthing/", S, "~/.local/state/syncthing/key.pem",
     "~/.local/state/syncthing.bak/key.pem"},
    {"~/.kaggle/", S, "~/.kaggle/kaggle.json", "~/.kaggle.bak/kaggle.json"},
    // Speech and translation models are read from these caches: only their tokens are hidden.
    {"~/.cache/huggingface/token", S, "~/.cache/huggingface/token",
     "~/.cache/huggingface/hub/model.bin"},
    {"~/.cache/huggingface/stored_tokens", S, "~/.cache/huggingface/stored_tokens",
     "~/.cache/huggingface/hub/config.json"},
    {"~/.huggingface/token", S, "~/.huggingface/token", "~/.huggingface/hub/model.bin"},
    // The editors' state databases, where their extensions keep tokens.
    {"~/.config/Code/User/globalStorage/", S, "~/.config/Code/User/globalStorage/state.vscdb",
     "~/.config/Code/User/settings.json"},
    {"~/.config/Code - OSS/User/globalStorage/", S,
     "~/.config/Code - OSS/User/globalStorage/state.vscdb", "~/.config/Code/User/keybindings.json"},
    {"~/.config/VSCodium/User/globalStorage/", S,
     "~/.config/VSCodium/User/globalStorage/state.vscdb", "~/.config/VSCodium/User/settings.json"},
    // Shell and interpreter histories, which keep the tokens typed or exported at a prompt.
    {"~/.*history", H, "~/.bash_history", "~/.bash_history.bak"},
    {"~/.histfile", H, "~/.histfile", "~/.histfile.bak"},
    {"~/.local/share/fish/fish_history", H, "~/.local/share/fish/fish_history",
     "~/.local/share/fish/fish_variables"},
    {"~/.julia/logs/", H, "~/.julia/logs/repl_history.jl", "~/.julia/packages/x"},
    {"~/.local/share/atuin/", H, "~/.local/share/atuin/history.db",
     "~/.local/share/atuin.bak/history.db"},
    {"~/.lesshst", H, "~/.lesshst", "~/.lesshst.bak"},
    {"~/.viminfo", H, "~/.viminfo", "~/.viminfo.bak"},
    {"~/.local/state/nvim/shada/", H, "~/.local/state/nvim/shada/main.shada",
     "~/.local/state/nvim/log"},
    {"~/.local/share/nvim/shada/", H, "~/.local/share/nvim/shada/main.shada",
     "~/.local/share/nvim/site/x"},
    // Histories in folders whose reading asks already: secrets, as their folders are.
    {"~/.config/zsh/.zsh_history", S, "~/.config/zsh/.zsh_history", "~/.config/zsh.bak/x"},
    {"~/.ipython/profile_default/history.sqlite", S, "~/.ipython/profile_default/history.sqlite",
     "~/.ipython.bak/profile_default/history.sqlite"},
    // Password managers, the desktop's keyrings and the agents' sockets.
    {"~/.password-store/", S, "~/.password-store/mail.gpg", "~/.password-store.bak/mail.gpg"},
    {"~/.local/share/gopass/", S, "~/.local/share/gopass/stores/root/x.gpg",
     "~/.local/share/gopass.bak/x.gpg"},
    {"~/.config/gopass/", S, "~/.config/gopass/config", "~/.config/gopass.bak/config"},
    {"~/.local/share/keyrings/", S, "~/.local/share/keyrings/login.keyring",
     "~/.local/share/keyrings.bak/login.keyring"},
    {"~/.gnome2/keyrings/", S, "~/.gnome2/keyrings/login.keyring",
     "~/.gnome2/keyrings.bak/login.keyring"},
    {"~/.local/share/kwalletd/", S, "~/.local/share/kwalletd/kdewallet.kwl",
     "~/.local/share/kwalletd.bak/kdewallet.kwl"},
    {"~/.kde/share/apps/kwallet/", S, "~/.kde/share/apps/kwallet/kdewallet.kwl",
     "~/.kde/share/apps/kwallet.bak/kdewallet.kwl"},
    {"~/.config/keepassxc/", S, "~/.config/keepassxc/keepassxc.ini",
     "~/.config/keepassxc.bak/keepassxc.ini"},
    {"~/.cache/keepassxc/", S, "~/.cache/keepassxc/keepassxc.ini",
     "~/.cache/keepassxc.bak/keepassxc.ini"},
    {"~/.config/Bitwarden/", S, "~/.config/Bitwarden/data.json",
     "~/.config/Bitwarden.bak/data.json"},
    {"~/.config/Bitwarden CLI/", S, "~/.config/Bitwarden CLI/data.json",
     "~/.config/BitwardenCLI.bak/data.json"},
    {"~/.bitwarden-ssh-agent.sock", S, "~/.bitwarden-ssh-agent.sock",
     "~/.bitwarden-ssh-agent.sock.bak"},
    {"~/.config/1Password/", S, "~/.config/1Password/settings/settings.json",
     "~/.config/1Password.bak/settings.json"},
    {"~/.1password/", S, "~/.1password/agent.sock", "~/.1password.bak/agent.sock"},
    {"~/.config/op/", S, "~/.config/op/config", "~/.config/op.bak/config"},
    // Remote access: saved hosts with their passwords and keys.
    {"~/.config/filezilla/", S, "~/.config/filezilla/sitemanager.xml",
     "~/.config/filezilla.bak/sitemanager.xml"},
    {"~/.filezilla/", S, "~/.filezilla/recentservers.xml", "~/.filezilla.bak/recentservers.xml"},
    {"~/.config/remmina/", S, "~/.config/remmina/remmina.pref",
     "~/.config/remmina.bak/remmina.pref"},
    {"~/.local/share/remmina/", S, "~/.local/share/remmina/x.remmina",
     "~/.local/share/remmina.bak/x.remmina"},
    {"~/.config/freerdp/", S, "~/.config/freerdp/known_hosts2",
     "~/.config/freerdp.bak/known_hosts2"},
    {"~/.putty/", S, "~/.putty/sessions/x", "~/.putty.bak/sessions/x"},
    {"~/.vnc/", S, "~/.vnc/passwd", "~/.vnc.bak/passwd"},
    {"~/.anydesk/", S, "~/.anydesk/service.conf", "~/.anydesk.bak/service.conf"},
    {"~/.config/teamviewer/", S, "~/.config/teamviewer/client.conf",
     "~/.config/teamviewer.bak/client.conf"},
    {"~/.config/Termius/", S, "~/.config/Termius/Local Storage/x",
     "~/.config/Termius.bak/Local Storage/x"},
    {"~/.local/share/lftp/", S, "~/.local/share/lftp/bookmarks",
     "~/.local/share/lftp.bak/bookmarks"},
    // Mail: the clients' accounts, their stored passwords and the mail itself.
    {"~/.thunderbird/", S, "~/.thunderbird/x.default/logins.json",
     "~/.thunderbird.bak/logins.json"},
    {"~/.icedove/", S, "~/.icedove/x.default/logins.json", "~/.icedove.bak/logins.json"},
    {"~/.local/share/evolution/", S, "~/.local/share/evolution/mail/x",
     "~/.local/share/evolution.bak/mail/x"},
    {"~/.config/evolution/", S, "~/.config/evolution/sources/x.source",
     "~/.config/evolution.bak/sources/x.source"},
    {"~/.local/share/geary/", S, "~/.local/share/geary/x/geary.db",
     "~/.local/share/geary.bak/geary.db"},
    {"~/.claws-mail/", S, "~/.claws-mail/passwordstorerc", "~/.claws-mail.bak/passwordstorerc"},
    {"~/.mutt/", S, "~/.mutt/muttrc", "~/.mutt.bak/muttrc"},
    {"~/.muttrc", S, "~/.muttrc", "~/.muttrc.bak"},
    {"~/.config/mutt/", S, "~/.config/mutt/muttrc", "~/.config/mutt.bak/muttrc"},
    {"~/.config/neomutt/", S, "~/.config/neomutt/neomuttrc", "~/.config/neomutt.bak/neomuttrc"},
    {"~/.config/aerc/", S, "~/.config/aerc/accounts.conf", "~/.config/aerc.bak/accounts.conf"},
    {"~/.mbsyncrc", S, "~/.mbsyncrc", "~/.mbsyncrc.bak"},
    {"~/.msmtprc", S, "~/.msmtprc", "~/.msmtprc.bak"},
    {"~/.fetchmailrc", S, "~/.fetchmailrc", "~/.fetchmailrc.bak"},
    {"~/.offlineimaprc", S, "~/.offlineimaprc", "~/.offlineimaprc.bak"},
    {"~/Maildir/", S, "~/Maildir/cur/x", "~/Maildir.bak/cur/x"},
    // Chat: sessions, keys and conversations.
    {"~/.local/share/TelegramDesktop/", S, "~/.local/share/TelegramDesktop/tdata/key_datas",
     "~/.local/share/TelegramDesktop.bak/tdata/key_datas"},
    {"~/.config/discord/", S, "~/.config/discord/Local Storage/leveldb/x.ldb",
     "~/.config/discord.bak/x.ldb"},
    {"~/.config/discordcanary/", S, "~/.config/discordcanary/Local Storage/x",
     "~/.config/discordcanary.bak/x"},
    {"~/.config/discordptb/", S, "~/.config/discordptb/Local Storage/x",
     "~/.config/discordptb.bak/x"},
    {"~/.config/Signal/", S, "~/.config/Signal/config.json", "~/.config/Signal.bak/config.json"},
    {"~/.config/Slack/", S, "~/.config/Slack/Cookies", "~/.config/Slack.bak/Cookies"},
    {"~/.config/Element/", S, "~/.config/Element/Local Storage/x", "~/.config/Element.bak/x"},
    {"~/.config/skypeforlinux/", S, "~/.config/skypeforlinux/Cookies",
     "~/.config/skypeforlinux.bak/Cookies"},
    {"~/.config/teams-for-linux/", S, "~/.config/teams-for-linux/Cookies",
     "~/.config/teams-for-linux.bak/Cookies"},
    {"~/.config/Microsoft/Microsoft Teams/", S, "~/.config/Microsoft/Microsoft Teams/Cookies",
     "~/.config/Microsoft/x"},
    {"~/.config/Zulip/", S, "~/.config/Zulip/Cookies", "~/.config/Zulip.bak/Cookies"},
    {"~/.config/Mattermost/", S, "~/.config/Mattermost/Cookies",
     "~/.config/Mattermost.bak/Cookies"},
    {"~/.zoom/", S, "~/.zoom/data/zoomus.enc.db", "~/.zoom.bak/data/zoomus.enc.db"},
    {"~/.purple/", S, "~/.purple/accounts.xml", "~/.purple.bak/accounts.xml"},
    {"~/.local/share/dino/", S, "~/.local/share/dino/dino.db", "~/.local/share/dino.bak/dino.db"},
    {"~/.local/share/gajim/", S, "~/.local/share/gajim/logs.db",
     "~/.local/share/gajim.bak/logs.db"},
    {"~/.config/hexchat/", S, "~/.config/hexchat/servlist.conf",
     "~/.config/hexchat.bak/servlist.conf"},
    {"~/.weechat/", S, "~/.weechat/sec.conf", "~/.weechat.bak/sec.conf"},
    {"~/.config/weechat/", S, "~/.config/weechat/sec.conf", "~/.config/weechat.bak/sec.conf"},
    {"~/.local/share/weechat/", S, "~/.local/share/weechat/logs/x",
     "~/.local/share/weechat.bak/logs/x"},
    {"~/.irssi/", S, "~/.irssi/config", "~/.irssi.bak/config"},
    // Browsers: profiles with their cookies, saved passwords and history, and their caches.
    {"~/.mozilla/", S, "~/.mozilla/firefox/x.default/key4.db", "~/.mozilla.bak/key4.db"},
    {"~/.cache/mozilla/", S, "~/.cache/mozilla/firefox/x.default/cache2/x",
     "~/.cache/mozilla.bak/x"},
    {"~/.librewolf/", S, "~/.librewolf/x.default/logins.json", "~/.librewolf.bak/logins.json"},
    {"~/.waterfox/", S, "~/.waterfox/x.default/logins.json", "~/.waterfox.bak/logins.json"},
    {"~/.config/google-chrome/", S, "~/.config/google-chrome/Default/Login Data",
     "~/.config/google-chrome.bak/Login Data"},
    {"~/.config/google-chrome-beta/", S, "~/.config/google-chrome-beta/Default/Cookies",
     "~/.config/google-chrome-beta.bak/Cookies"},
    {"~/.config/google-chrome-unstable/", S, "~/.config/google-chrome-unstable/Default/Cookies",
     "~/.config/google-chrome-unstable.bak/Cookies"},
    {"~/.cache/google-chrome/", S, "~/.cache/google-chrome/Default/Cache/x",
     "~/.cache/google-chrome.bak/x"},
    {"~/.config/chromium/", S, "~/.config/chromium/Default/Cookies",
     "~/.config/chromium.bak/Cookies"},
    {"~/.cache/chromium/", S, "~/.cache/chromium/Default/Cache/x", "~/.cache/chromium.bak/x"},
    {"~/.config/BraveSoftware/", S, "~/.config/BraveSoftware/Brave-Browser/Default/Login Data",
     "~/.config/BraveSoftware.bak/Login Data"},
    {"~/.cache/BraveSoftware/", S, "~/.cache/BraveSoftware/Brave-Browser/Default/Cache/x",
     "~/.cache/BraveSoftware.bak/x"},
    {"~/.config/microsoft-edge/", S, "~/.config/microsoft-edge/Default/Login Data",
     "~/.config/microsoft-edge.bak/Login Data"},
    {"~/.config/microsoft-edge-beta/", S, "~/.config/microsoft-edge-beta/Default/Cookies",
     "~/.config/microsoft-edge-beta.bak/Cookies"},
    {"~/.config/microsoft-edge-dev/", S, "~/.config/microsoft-edge-dev/Default/Cookies",
     "~/.config/microsoft-edge-dev.bak/Cookies"},
    {"~/.config/vivaldi/", S, "~/.config/vivaldi/Default/Login Data",
     "~/.config/vivaldi.bak/Login Data"},
    {"~/.config/vivaldi-snapshot/", S, "~/.config/vivaldi-snapshot/Default/Cookies",
     "~/.config/vivaldi-snapshot.bak/Cookies"},
    {"~/.config/opera/", S, "~/.config/opera/Login Data", "~/.config/opera.bak/Login Data"},
    {"~/.config/opera-beta/", S, "~/.config/opera-beta/Cookies",
     "~/.config/opera-beta.bak/Cookies"},
    {"~/.config/opera-developer/", S, "~/.config/opera-developer/Cookies",
     "~/.config/opera-developer.bak/Cookies"},
    {"~/.config/yandex-browser/", S, "~/.config/yandex-browser/Default/Cookies",
     "~/.config/yandex-browser.bak/Cookies"},
    {"~/.config/epiphany/", S, "~/.config/epiphany/cookies.sqlite",
     "~/.config/epiphany.bak/cookies.sqlite"},
    {"~/.local/share/epiphany/", S, "~/.local/share/epiphany/cookies.sqlite",
     "~/.local/share/epiphany.bak/cookies.sqlite"},
    {"~/.local/share/qutebrowser/", S, "~/.local/share/qutebrowser/webengine/Cookies",
     "~/.local/share/qutebrowser.bak/Cookies"},
    {"~/.config/falkon/", S, "~/.config/falkon/profiles/default/browsedata.db",
     "~/.config/falkon.bak/browsedata.db"},
    // The app-package folders, whole: each app's private folder there holds whatever the app
    // keeps (a browser's profile, a mail client's accounts) under the app's own names.
    {"~/snap/", S, "~/snap/firefox/common/.mozilla/firefox/x.default/key4.db",
     "~/snapshots/key4.db"},
    {"~/.var/app/", S, "~/.var/app/org.mozilla.firefox/.mozilla/firefox/x.default/key4.db",
     "~/.var/apps/key4.db"},

    // The system's own credentials: passwords, host keys, network secrets.
    {"/etc/shadow", S, "/etc/shadow", "/etc/shadowsocks.json"},
    {"/etc/shadow-", S, "/etc/shadow-", "/etc/shadowsocks/x"},
    {"/etc/gshadow", S, "/etc/gshadow", "/etc/gshadows"},
    {"/etc/gshadow-", S, "/etc/gshadow-", "/etc/gshadowed/x"},
    {"/etc/security/opasswd", S, "/etc/security/opasswd", "/etc/security/limits.conf"},
    {"/etc/ssh/ssh_host_*_key", S, "/etc/ssh/ssh_host_ed25519_key",
     "/etc/ssh/ssh_host_ed25519_key.pub"},
    {"/etc/ssl/private/", S, "/etc/ssl/private/x.key", "/etc/ssl/certs/x.pem"},
    {"/etc/NetworkManager/system-connections/", S,
     "/etc/NetworkManager/system-connections/home.nmconnection",
     "/etc/NetworkManager/NetworkManager.conf"},
    {"/etc/wireguard/", S, "/etc/wireguard/wg0.conf", "/etc/wireguard.bak/wg0.conf"},
    {"/etc/letsencrypt/", S, "/etc/letsencrypt/keys/0000_key-certbot.pem",
     "/etc/letsencrypt.bak/keys/x.pem"},
    {"/etc/krb5.keytab", S, "/etc/krb5.keytab", "/etc/krb5.conf"},
    {"/etc/ppp/chap-secrets", S, "/etc/ppp/chap-secrets", "/etc/ppp/options"},
    {"/etc/ppp/pap-secrets", S, "/etc/ppp/pap-secrets", "/etc/ppp/pap-secrets.bak"},
    {"/etc/ipsec.secrets", S, "/etc/ipsec.secrets", "/etc/ipsec.conf"},
};

// What ordinary tools need of the application state. A near miss stays hidden: beside the place,
// or a file of secrets inside it that a row of kPlaces hides.
constexpr ShownPlace kShown[] = {
    // Installed tools and runtimes.
    {"~/.local/bin/", "programs installed for the learner, which commands run by name",
     "~/.local/bin/tool", "~/.local/etc/tool"},
    {"~/.local/lib/", "the learner's own Python packages (pip install --user)",
     "~/.local/lib/python3.11/site-packages/x.py", "~/.local/include/x.h"},
    {"~/.local/share/pipx/", "the environments of pipx's tools, which ~/.local/bin links to",
     "~/.local/share/pipx/venvs/x/bin/x", "~/.local/share/pipx.bak/x"},
    {"~/.local/share/uv/", "the Python versions and tools uv installs",
     "~/.local/share/uv/tools/x/bin/x", "~/.local/share/uv.bak/x"},
    {"~/.nvm/", "Node.js versions", "~/.nvm/versions/node/v20.0.0/bin/node", "~/.nvmrc"},
    {"~/.volta/", "Node.js versions and tools", "~/.volta/bin/node", "~/.volta.bak/bin/node"},
    {"~/.bun/", "the Bun runtime and its tools", "~/.bun/bin/bun", "~/.bunfig.toml"},
    {"~/.deno/", "the Deno runtime and its tools", "~/.deno/bin/deno", "~/.deno.bak/bin/deno"},
    {"~/.cargo/bin/", "Rust's tools", "~/.cargo/bin/cargo", "~/.cargo/credentials.toml"},
    {"~/.cargo/registry/", "the crates Cargo fetched, for builds without the network",
     "~/.cargo/registry/cache/x.crate", "~/.cargo/config.toml"},
    {"~/.cargo/git/", "the crates Cargo fetched from git", "~/.cargo/git/db/x/HEAD",
     "~/.cargo/credentials"},
    {"~/.rustup/", "Rust's toolchains", "~/.rustup/toolchains/stable/bin/rustc", "~/.rustup.bak/x"},
    {"~/.pyenv/", "Python versions", "~/.pyenv/versions/3.11.7/bin/python3", "~/.python_history"},
    {"~/.virtualenvs/", "virtual environments (virtualenvwrapper)", "~/.virtualenvs/app/bin/python",
     "~/.virtualenvs.bak/app/bin/python"},
    {"~/.local/share/virtualenvs/", "virtual environments (pipenv)",
     "~/.local/share/virtualenvs/app/bin/python", "~/.local/share/virtualenvs.bak/x"},
    {"~/.cache/pypoetry/virtualenvs/", "virtual environments (Poetry)",
     "~/.cache/pypoetry/virtualenvs/app/bin/python", "~/.cache/pypoetry/cache/x"},
    {"~/.conda/", "conda's environments", "~/.conda/envs/app/bin/python", "~/.condarc"},
    {"~/.julia/", "Julia's packages", "~/.julia/packages/Example/src/Example.jl",
     "~/.julia/logs/repl_history.jl"},
    {"~/.opam/", "OCaml's compilers and packages", "~/.opam/default/bin/ocaml", "~/.opam.bak/x"},
    {"~/.ghcup/", "Haskell's compilers and tools", "~/.ghcup/bin/ghc", "~/.ghcup.bak/bin/ghc"},
    {"~/.sdkman/", "Java versions and their build tools (SDKMAN)",
     "~/.sdkman/candidates/java/current/bin/java", "~/.sdkman.bak/x"},
    {"~/.dotnet/", ".NET's SDKs and tools", "~/.dotnet/tools/x", "~/.dotnet.bak/x"},
    {"~/.local/share/gem/", "Ruby gems installed for the learner",
     "~/.local/share/gem/ruby/3.1.0/gems/x/lib/x.rb", "~/.local/share/gem.bak/x"},
    {"~/.gem/ruby/", "Ruby gems installed for the learner (older RubyGems)",
     "~/.gem/ruby/3.1.0/gems/x/lib/x.rb", "~/.gem/credentials"},
    // Language package caches, for installs and builds without the network.
    {"~/.cache/pip/", "pip's downloads", "~/.cache/pip/wheels/x.whl", "~/.config/pip/pip.conf"},
    {"~/.cache/uv/", "uv's downloads", "~/.cache/uv/wheels-v1/x.whl", "~/.cache/uv.bak/x"},
    {"~/.npm/", "npm's downloads and the tools npx ran", "~/.npm/_cacache/index-v5/x", "~/.npmrc"},
    {"~/.cache/yarn/", "Yarn's downloads", "~/.cache/yarn/v6/x.tgz", "~/.yarnrc"},
    {"~/.local/share/pnpm/", "pnpm's store and the tools it installed",
     "~/.local/share/pnpm/store/v3/x", "~/.local/share/pnpm.bak/x"},
    {"~/.cache/go-build/", "Go's build cache", "~/.cache/go-build/00/x-a", "~/.config/go/env"},
    {"~/.m2/repository/", "Maven's downloads", "~/.m2/repository/x/x.jar", "~/.m2/settings.xml"},
    {"~/.gradle/caches/", "Gradle's downloads", "~/.gradle/caches/modules-2/x.jar",
     "~/.gradle/gradle.properties"},
    {"~/.gradle/wrapper/", "the Gradle versions its wrapper fetched",
     "~/.gradle/wrapper/dists/x/gradle/bin/gradle", "~/.gradle/init.d/x.gradle"},
    {"~/.nuget/packages/", "NuGet's downloads", "~/.nuget/packages/example/1.0.0/x.nupkg",
     "~/.nuget/NuGet/NuGet.Config"},
    // Fonts and their configuration.
    {"~/.fonts/", "the learner's fonts", "~/.fonts/Learner.otf", "~/.fonts.bak/Learner.otf"},
    {"~/.fonts.conf", "the learner's font configuration", "~/.fonts.conf", "~/.fonts.conf.bak"},
    {"~/.local/share/fonts/", "the learner's fonts", "~/.local/share/fonts/Learner.ttf",
     "~/.local/share/fonts.bak/Learner.ttf"},
    {"~/.config/fontconfig/", "the learner's font configuration", "~/.config/fontconfig/fonts.conf",
     "~/.config/fontconfig.bak/fonts.conf"},
    {"~/.cache/fontconfig/", "the font cache", "~/.cache/fontconfig/x-le64.cache-8",
     "~/.cache/fontconfig.bak/x"},
    // Git's identity and configuration.
    {"~/.gitconfig", "git's identity and configuration", "~/.gitconfig", "~/.git-credentials"},
    {"~/.config/git/", "git's identity and configuration", "~/.config/git/config",
     "~/.config/git/credentials"},
    // Model caches: speech, translation and language models a script loads.
    {"~/.cache/huggingface/", "models from the model hub", "~/.cache/huggingface/hub/x/config.json",
     "~/.cache/huggingface/token"},
    {"~/.cache/torch/", "PyTorch's models", "~/.cache/torch/hub/checkpoints/x.pth",
     "~/.cache/torch.bak/x"},
    {"~/.cache/whisper/", "speech recognition models", "~/.cache/whisper/base.pt",
     "~/.cache/whisper.bak/base.pt"},
    {"~/.local/share/argos-translate/", "translation models",
     "~/.local/share/argos-translate/packages/x/model.bin", "~/.local/share/argos.bak/x"},
    {"~/.cache/argos-translate/", "translation models' downloads",
     "~/.cache/argos-translate/x.argosmodel", "~/.cache/argos.bak/x"},
};

// Rows give a file name pattern, the words that describe the kind, a name that fits and a near
// miss. They are tried from the top and the first fit wins, so "id_rsa.pem" is described as an SSH
// private key and not by the "*.pem" row. The "*.conf" row alone sets a fifth value: its pattern
// fits its own near miss "app.conf" as well as "wg0.conf", so the name cannot settle that kind and
// the text has to.
constexpr KeyFileKind kKeyFiles[] = {
    {"id_rsa*", "an SSH private key", "id_rsa", "id_rsa.pub"},
    {"id_dsa*", "an SSH private key", "id_dsa_old", "id_dsa.pub"},
    {"id_ecdsa*", "an SSH private key", "id_ecdsa_sk", "id_ecdsa.pub"},
    {"id_ed25519*", "an SSH private key", "id_ed25519-github", "id_ed25519-github.pub"},
    {"*.ppk", "a PuTTY private key", "server.ppk", "server.ppk.txt"},
    {"*.pem", "a key or certificate", "server.pem", "server.pem.txt"},
    {"*.key", "a private key", "server.key", "server.keynote"},
    {"*.p12", "a key store", "me.p12", "me.p12.txt"},
    {"*.pfx", "a key store", "me.pfx", "me.pfx.txt"},
    {"*.jks", "a Java key store", "release.jks", "release.jksx"},
    {"*.keystore", "a key store", "release.keystore", "release.keystore.txt"},
    {"*.kdbx", "a password database", "Passwords.kdbx", "Passwords.kdbx.txt"},
    {"*.ovpn", "a VPN profile with its keys", "work.ovpn", "work.ovpn.txt"},
    {"*.conf", "a WireGuard profile with its private key", "wg0.conf", "app.conf", true},
    {"wallet.dat", "a wallet", "wallet.dat", "wallet.dat.txt"},
    {"*.wallet", "a wallet", "savings.wallet", "savings.wallet.txt"},
    {"default_wallet", "a wallet", "default_wallet", "default_wallet.txt"},
    {"UTC--*--*", "a wallet's key file", "UTC--2024-01-01T00-00-00.0Z--ab12", "UTC-notes.txt"},
};

// True when `below` is `place` itself or lies somewhere under it. Both sides must be written
// alike, with the same base removed and no slash at the end of `place`. The comparison is on text
// alone, so ".." segments and links are not resolved. home_view calls it in both directions, once
// to ask whether a path is inside a row and once whether a row is inside the path.
bool within_place(std::string_view below, std::string_view place) {
    // The character after the prefix has to be a slash, or ".cargo/binary" would count as inside
    // ".cargo/bin". In the same way ".fonts.conf.bak" is not inside ".fonts", because a dot
    // follows the prefix. The size test comes first so that the index always stays inside the
    // view.
    return below == place ||
           (below.size() > place.size() && below.starts_with(place) && below[place.size()] == '/');
}

}  // namespace

// The span points at constant storage, so it stays valid for the whole run and may be read from
// any thread. Rows come out in the order of the table, and the search for a second hard link
// relies on that order, so a caller or an editor of the table should not sort them.
std::span<const ProtectedPlace> protected_places() { return kPlaces; }

// A path that falls under one of these rows is not thereby free of secrets:
// "~/.cache/huggingface/" is a row here while "~/.cache/huggingface/token" is a row of kPlaces,
// and "~/.julia/" holds the protected "~/.julia/logs/". Callers have to apply the protected rows
// on top of these.
std::span<const ShownPlace> shown_places() { return kShown; }

// Gives the raw rows, in the order key_file_kind tries them. Matching a pattern directly skips
// what that function does first, which is to set aside public keys: "id_rsa.pub" fits "id_rsa*".
std::span<const KeyFileKind> key_file_kinds() { return kKeyFiles; }

// Takes a path relative to the home folder, without a leading "~/" and without a slash at its end.
// With the rows for Cargo, ".cargo/bin/cargo" is Shown because a row holds it, ".cargo" is a
// Container because rows lie beneath it, and ".cargo/credentials" is Hidden because neither is
// true. The answer rests on kShown alone, so ".config/git/credentials" comes out as Shown and it
// is the protected table that has to catch it.
HomeView home_view(std::string_view below) {
    // Only the first character of the whole path counts, so "Documents/.git" belongs to the
    // learner too, and so does the empty path, which is the home folder itself. Protected places
    // without a leading dot, such as "snap", "Maildir" and "Library/LaunchAgents", also end here;
    // the caller learns of those from kPlaces, not from this answer.
    if (!below.starts_with('.')) return HomeView::Learners;
    // Remembers that some row lies beneath the path. It is kept until the loop ends and not
    // returned at once, because a later row may still hold the path whole, and Shown takes
    // precedence over Container wherever the two rows stand in the table.
    bool holds_one = false;
    for (const auto& s : kShown) {
        // Rows are written "~/.cargo/bin/" while `below` looks like ".cargo/bin/cargo", so the
        // prefix and the last slash have to go before the two can be compared. This works because
        // every row of kShown begins with "~/"; a row under "/etc" would keep its leading slash
        // and match no path that reaches this loop.
        const std::string_view place = place_path(s.place);
        // The path is the shown place or something in it. Rows for a single file work the same
        // way: ".gitconfig" equals its row, while ".gitconfig.bak" neither equals it nor continues
        // it with a slash.
        if (within_place(below, place)) return HomeView::Shown;
        // The arguments are swapped here: this asks whether the row lies under the path. For
        // ".local" the row ".local/bin" does, so the folder has to be passable for the shown part
        // to be reached. A path given as ".local/" would fail this test, since the character after
        // the prefix is then "b" and not a slash.
        holds_one = holds_one || within_place(place, below);
    }
    // A dot name that no row touches is hidden by default, so a tool nobody listed stays out of
    // sight until a row is added. ".cache" is a Container through rows such as ".cache/pip", while
    // ".cache/thumbnails" is Hidden.
    return holds_one ? HomeView::Container : HomeView::Hidden;
}

// Expects a bare file name, not a path. The patterns are matched from the first character, so
// "keys/id_rsa" would not fit "id_rsa*". The result is null for a public key or an unknown name;
// otherwise it points at a row of the constant table, which the caller must not free and may keep
// for the whole run. For a "*.conf" name it says only that the file may be a WireGuard profile.
const KeyFileKind* key_file_kind(std::string_view name) {
    // The suffix test below compares exact characters, so it needs the lower-case form to
    // recognise "ID_RSA.PUB". The pattern match reads the same copy.
    const std::string lower = ascii_lower(name);
    // Has to come before the patterns. "id_ed25519-github.pub" fits "id_ed25519*", and without
    // this exit a public key, which is meant to be handed out, would be reported as a private one.
    // It holds for every kind: "server.key.pub" ends here as well.
    if (lower.ends_with(".pub")) return nullptr;
    // Bound by reference because the address of the row is returned; the address of a copy would
    // dangle as soon as the loop moved on.
    for (const auto& k : kKeyFiles) {
        // The patterns are not all in lower case: "UTC--*--*" is matched against a name that now
        // starts with "utc--", which works only because FNM_CASEFOLD ignores case on both sides.
        // That flag is an extension to POSIX fnmatch. The call needs a terminated C string, so the
        // pattern is copied into a temporary that lives until the call returns. Zero means a
        // match; a mismatch and an error both move on to the next row.
        if (::fnmatch(std::string(k.pattern).c_str(), lower.c_str(), FNM_CASEFOLD) == 0) {
            // The first fitting row decides the description the caller sees, so a narrower pattern
            // has to stand above a wider one that would also fit.
            return &k;
        }
    }
    // No pattern fits. Names that only contain a known ending stop here, such as "server.pem.txt"
    // and "server.keynote", because the patterns that start with a star have to match through to
    // the last character.
    return nullptr;
}

// Looks for a line that assigns a private key in the manner of a WireGuard profile, "PrivateKey =
// ...". Case and blanks around the name do not matter, and the value is not examined, so
// "privatekey=" with nothing after it counts too. A PEM header such as "BEGIN PRIVATE KEY" is not
// what it looks for. It works on views into the caller's text, and empty text gives false.
bool holds_private_key_line(std::string_view text) {
    // Must stay in lower case, since the start of each line is lowered before it is compared with
    // this. Its length of 10 also decides how many characters are compared and then skipped.
    constexpr std::string_view kKey = "privatekey";
    // Each turn takes one line off the front of `text`, so the loop ends after the last line,
    // whether or not that line is closed by a newline.
    while (!text.empty()) {
        const auto end = text.find('\n');
        // On the last line `end` is npos, and substr then gives everything that is left. In a text
        // with Windows line ends the carriage return stays at the end of the line, which does no
        // harm because only the start of the line is read.
        std::string_view line = text.substr(0, end);
        // The text is moved past this line before the line is looked at, so that the `continue`
        // below goes on to the next one; moved after that point, a line that does not match would
        // be read for ever. When the newline is the last character, end + 1 equals the size, which
        // substr accepts and answers with an empty view.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Allows an indented assignment. Other leading characters are kept, so a commented line
        // such as "# PrivateKey = x" starts with "#" and fails the comparison that follows.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Lines shorter than the name are passed over at once, and of longer ones only the first
        // 10 characters are lowered, which keeps the copy small however long the line is.
        if (line.size() < kKey.size() || ascii_lower(line.substr(0, kKey.size())) != kKey) continue;
        // What is left starts right after the name. For "PrivateKey = abc" that is " = abc", and
        // for "PrivateKeyFile = abc" it is "File = abc".
        line.remove_prefix(kKey.size());
        // Both "PrivateKey=abc" and "PrivateKey = abc" are accepted, so blanks before the equals
        // sign are dropped as well.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Requiring the equals sign here is what rules out longer names: "PrivateKeyFile" leaves
        // "File", which does not start with one. A sentence that merely opens with the word is
        // passed over for the same reason, and the search goes on with the next line.
        if (line.starts_with('=')) return true;
    }
    // Reached when every line has been read without finding an assignment.
    return false;
}

PlaceBase place_base(std::string_view place) {
    if (place.starts_with("~/")) return PlaceBase::Home;
    // The slash is part of the test: the star stands for whatever folders come before, and only at
    // the very start. A star further in, as in "~/.*history" or "/etc/ssh/ssh_host_*_key", is an
    // ordinary wildcard and does not change the base.
    if (place.starts_with("*/")) return PlaceBase::Anywhere;
    // Whatever has neither prefix is taken as an absolute path. Nothing checks for the leading
    // slash, so a row written as ".ssh/" by mistake would land here without notice.
    return PlaceBase::System;
}

// Reduces a place to the path that comparisons use, without a base prefix or a slash at the end.
// The result is a view into the string passed in, so it lives only as long as that string; for the
// rows of the tables that is the whole run. Wildcards inside the path are left as they are, so
// ".*history" still has to be matched as a pattern and not compared as text.
std::string_view place_path(std::string_view place) {
    if (place.starts_with("~/")) {
        // Removes the slash along with the tilde, which leaves a path relative to the home folder,
        // the form home_view receives.
        place.remove_prefix(2);
    } else if (place.starts_with('*')) {
        place.remove_prefix(1);
    }
    // within_place expects the slash after the place to be in the path it tests, so a slash kept
    // here would make it look one character too far and miss. The size test keeps "/" from turning
    // into an empty path.
    if (place.size() > 1 && place.ends_with('/')) place.remove_suffix(1);
    // The slash at the end was what told a folder from a single file in the rows, and it is gone
    // now: "~/.vim/" and "~/.vimrc" come out as ".vim" and ".vimrc". A caller that needs the
    // difference has to look at the original place.
    return place;
}

}  // namespace vellumora::guard
