# Tests of zarvik-resample that run the real binary on real audio files.
# Built only when the tool is (it needs libsndfile).
if(TARGET zarvik-resample)
  file(GLOB ZARVIK_CLI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*_test.cpp)
  add_executable(zarvik_cli_tests ${ZARVIK_CLI_TESTS})
  target_link_libraries(zarvik_cli_tests PRIVATE zarvik GTest::gtest GTest::gtest_main
                        PkgConfig::SNDFILE)
  target_compile_definitions(zarvik_cli_tests PRIVATE
    ZARVIK_RESAMPLE="$<TARGET_FILE:zarvik-resample>")
  add_dependencies(zarvik_cli_tests zarvik-resample)
  zarvik_gtest(zarvik_cli_tests PROPERTIES LABELS cli)
else()
  message(STATUS "zarvik-resample not built: its tests are skipped")
endif()
