# The self-update's manifest address and the public key releases are signed with, compiled in
# (the learner cannot change them). Empty, as in a build from source: updates are off.
set(VELLUMORA_UPDATER_ENDPOINT "" CACHE STRING
    "HTTPS address of the update manifest (empty: no self-update)")
set(VELLUMORA_UPDATER_PUBKEY "" CACHE STRING
    "Base64 text of the minisign public-key file that verifies updates (152 characters)")
# Only the updater's own file sees them, so changing them rebuilds one file.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/host/updater.cpp PROPERTIES COMPILE_DEFINITIONS
  "VELLUMORA_UPDATER_ENDPOINT=\"${VELLUMORA_UPDATER_ENDPOINT}\";VELLUMORA_UPDATER_PUBKEY=\"${VELLUMORA_UPDATER_PUBKEY}\"")
