# The C++ layer's conversion calls allocate nothing: a binary of its own
# whose malloc family counts calls. Sanitizers bring their own allocator,
# so the test is left out of sanitizer builds.
if(NOT ZARVIK_SANITIZE)
  add_executable(zarvik_realtime_tests ${CMAKE_CURRENT_SOURCE_DIR}/realtime/cpp_no_alloc_test.cpp)
  target_link_libraries(zarvik_realtime_tests PRIVATE zarvik_internal GTest::gtest GTest::gtest_main)
  zarvik_gtest(zarvik_realtime_tests PROPERTIES LABELS no-sanitize)
endif()
