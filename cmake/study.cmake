# Sentence study's dictation checking needs Unicode properties, NFC and full lower-casing.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(vellumora_core PUBLIC ICU::uc)
