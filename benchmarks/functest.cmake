# Whole functional tests on the simulated unit, timed (functest_paced.sh, functest_unpaced.sh).
add_executable(functest_bench ${CMAKE_CURRENT_LIST_DIR}/functest_bench.cpp)
set_target_properties(functest_bench PROPERTIES AUTOUIC OFF)
target_link_libraries(functest_bench PRIVATE kbench kestrum-sim-access)
target_compile_definitions(functest_bench PRIVATE
  KESTRUM_APP_EXE="$<TARGET_FILE:USBKestrumTest>" KESTRUM_SIM_LIBRARY="$<TARGET_FILE:kestrum-sim>")
add_dependencies(functest_bench USBKestrumTest kestrum-sim)
