# Desktop services: the Secret Service (credential store), desktop notifications, D-Bus (MPRIS,
# screensaver inhibit), and OpenSSL. libcurl (every HTTP request, the Telegram and SMTP channels)
# is opened at the first request (core/curl_library), so only its header is needed here.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
target_link_libraries(vellumora_core PUBLIC
  PkgConfig::LIBSECRET PkgConfig::LIBNOTIFY PkgConfig::GIO OpenSSL::SSL OpenSSL::Crypto)
target_include_directories(vellumora_core SYSTEM PUBLIC ${CURL_INCLUDE_DIRS})
