# The sample media of import_sample: a short test picture with a tone, made with ffmpeg from its
# built-in sources so no binary is kept in the tree, and the sample subtitles copied beside it.
find_program(VELLUMORA_FFMPEG ffmpeg)
set(VELLUMORA_SAMPLE_DIR ${CMAKE_BINARY_DIR}/resources/sample)

if(VELLUMORA_FFMPEG)
  add_custom_command(
    OUTPUT ${VELLUMORA_SAMPLE_DIR}/sample.mp4
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLUMORA_SAMPLE_DIR}
    COMMAND ${VELLUMORA_FFMPEG} -hide_banner -loglevel error -y
            -f lavfi -i testsrc=size=320x240:rate=25:duration=5
            -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5
            -c:v libx264 -pix_fmt yuv420p -preset veryfast
            -c:a aac -b:a 96k -shortest -movflags +faststart
            ${VELLUMORA_SAMPLE_DIR}/sample.mp4
    COMMENT "Generating the sample video"
    VERBATIM)
else()
  message(WARNING "ffmpeg not found: the sample video is not generated")
endif()

add_custom_command(
  OUTPUT ${VELLUMORA_SAMPLE_DIR}/sample.srt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLUMORA_SAMPLE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/sample/sample.srt
          ${VELLUMORA_SAMPLE_DIR}/sample.srt
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/sample/sample.srt
  VERBATIM)

set(VELLUMORA_SAMPLE_OUTPUTS ${VELLUMORA_SAMPLE_DIR}/sample.srt)
if(VELLUMORA_FFMPEG)
  list(APPEND VELLUMORA_SAMPLE_OUTPUTS ${VELLUMORA_SAMPLE_DIR}/sample.mp4)
endif()
add_custom_target(sample_media ALL DEPENDS ${VELLUMORA_SAMPLE_OUTPUTS})

# Where import_sample looks when no resources folder beside the program holds the sample.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/commands/media.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "VELLUMORA_SAMPLE_FALLBACK_DIR=\"${VELLUMORA_SAMPLE_DIR}\"")
