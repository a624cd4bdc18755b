# Under an emulator the fast-kernel comparisons run smaller streams.
if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(zarvik_tests PRIVATE ZARVIK_TEST_EMULATED=1)
endif()
