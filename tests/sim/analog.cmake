# The simulated unit's analogue path, driven directly; levels are checked with FFTW.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
kestrum_test(sim_analog_tests
  SOURCES AnalogPathTest.cpp AnalogCalibrationTest.cpp
  LIBS kestrum-sim-model PkgConfig::FFTW3)
