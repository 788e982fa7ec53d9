# The speech models' audio front end computes its spectra with FFTW.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
target_link_libraries(vellumora_core PUBLIC PkgConfig::FFTW3)
# The microphone: PortAudio over ALSA, PulseAudio or JACK.
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_link_libraries(vellumora_core PUBLIC PkgConfig::PORTAUDIO)
