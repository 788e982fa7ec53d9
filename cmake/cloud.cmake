# The cloud proxy's built-in address: used when QUILLMERE_PROXY_URL is not set. Tests always set
# the variable to their fake, so no test reaches this host.
set(VELLUMORA_PROXY_URL "https://proxy.vellumora.app" CACHE STRING
    "HTTPS origin of the cloud proxy, without a path or trailing slash")
# Only the file that reads it sees the value, so changing it rebuilds one object.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/cloud/addresses.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELLUMORA_DEFAULT_PROXY_URL=\"${VELLUMORA_PROXY_URL}\"")
