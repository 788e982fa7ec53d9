# The spectrogram of the media analyses is computed with FFTW (single precision).
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(vellumora_core PUBLIC PkgConfig::FFTW3F)
