# The development tree's resources folder, the last place a development or test build looks for
# the data installed with the program. Only the setup sequence sees it; it hands the folder to
# the areas' install steps (AreaContext::dev_resources).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/host/setup.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELLUMORA_DEV_RESOURCES_DIR=\"${CMAKE_SOURCE_DIR}/resources\"")
