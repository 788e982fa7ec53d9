# The speech models' audio front end computes its spectra with FFTW.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
target_link_libraries(vellumora_core PUBLIC PkgConfig::FFTW3)
