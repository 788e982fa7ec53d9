# Desktop services: the Secret Service (credential store), desktop notifications, D-Bus (MPRIS,
# screensaver inhibit), and libcurl + OpenSSL for the Telegram and SMTP channels.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
target_link_libraries(vellumora_core PUBLIC
  PkgConfig::LIBSECRET PkgConfig::LIBNOTIFY PkgConfig::GIO CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
