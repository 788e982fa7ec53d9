# The speech models' audio front end computes its spectra with FFTW.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
target_link_libraries(vellumora_core PUBLIC PkgConfig::FFTW3)
# The microphone and the speakers: PortAudio over ALSA, PulseAudio or JACK, opened at its first
# use (platform/linux/portaudio_library), so only its header is needed here.
pkg_check_modules(PORTAUDIO REQUIRED portaudio-2.0)
target_include_directories(vellumora_core SYSTEM PUBLIC ${PORTAUDIO_INCLUDE_DIRS})
