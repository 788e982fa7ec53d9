# The desktop shell: GTK 3 window, WebKitGTK 4.1 web view, the command bridge and the front end
# embedded as a Brotli-compressed table generated at build time (never committed).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The tray's indicator library is opened when the tray is built (host/gtk/tray): only its header.
pkg_check_modules(APPINDICATOR REQUIRED ayatana-appindicator3-0.1)
# The web view's flags ask for every symbol of the program in its dynamic table (for GtkBuilder's
# handlers by name, which the shell does not use): some 12,800 names the loader would carry and
# search at every start.
foreach(pkg WEBKITGTK SOUP3)
  get_target_property(options PkgConfig::${pkg} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::${pkg} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endforeach()
find_package(OpenSSL REQUIRED)

set(VELLUMORA_ACCOUNT_ORIGIN "https://account.vellumora.app" CACHE STRING
    "HTTPS origin of the hosted account service allowed by the released page policy")
set(VELLUMORA_ACCOUNT_KEY "" CACHE STRING
    "Publishable client key of the hosted account service (a public value)")

# The generator of the asset table.
add_executable(vellumora_gen_assets ${CMAKE_SOURCE_DIR}/tools/asset_table/gen_assets.cpp)
target_link_libraries(vellumora_gen_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# The front end's build output when it exists, otherwise the small placeholder page.
file(GLOB_RECURSE VELLUMORA_DIST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frontend/dist/*)
if(VELLUMORA_DIST_FILES)
  set(VELLUMORA_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend/dist)
  set(VELLUMORA_FRONTEND_FILES ${VELLUMORA_DIST_FILES})
else()
  set(VELLUMORA_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/resources/shell-placeholder)
  file(GLOB_RECURSE VELLUMORA_FRONTEND_FILES CONFIGURE_DEPENDS ${VELLUMORA_FRONTEND_DIR}/*)
endif()

set(VELLUMORA_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VELLUMORA_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vellumora_gen_assets> ${VELLUMORA_FRONTEND_DIR} ${VELLUMORA_ASSETS_CPP}
  DEPENDS vellumora_gen_assets ${VELLUMORA_FRONTEND_FILES}
  COMMENT "Embedding the front end from ${VELLUMORA_FRONTEND_DIR}"
  VERBATIM)

# The windowed host's sources; the program's entry beside them goes into the executable only.
file(GLOB VELLUMORA_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/gtk/*.cpp)
list(FILTER VELLUMORA_GTK_SOURCES EXCLUDE REGEX "/src/host/gtk/entry\\.cpp$")
add_library(vellumora_gtk STATIC ${VELLUMORA_GTK_SOURCES} ${VELLUMORA_ASSETS_CPP})
target_link_libraries(vellumora_gtk PUBLIC
  vellumora_core PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::SOUP3 PkgConfig::BROTLI OpenSSL::Crypto)
target_include_directories(vellumora_gtk SYSTEM PUBLIC ${APPINDICATOR_INCLUDE_DIRS})
target_compile_definitions(vellumora_gtk PRIVATE VELLUMORA_ACCOUNT_ORIGIN="${VELLUMORA_ACCOUNT_ORIGIN}"
  VELLUMORA_ACCOUNT_KEY="${VELLUMORA_ACCOUNT_KEY}")
set(VELLUMORA_GTK_TARGET vellumora_gtk)
# The web view's script engine is built without RTTI and shares libstdc++'s inline shared_ptr code
# with the program; UBSan's dynamic-type check then misreads the engine's own objects. Objects
# linked ahead of the libraries are compiled without that one check, so their copy is the one used.
if(VELLUMORA_SANITIZE)
  target_compile_options(vellumora_gtk PRIVATE -fno-sanitize=vptr)
endif()
