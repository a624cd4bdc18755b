# Allocation faults: the library's objects linked with calloc, malloc and
# free wrapped (-Wl,--wrap), so that a test can make any one allocation of
# the library fail and can see every byte it takes and gives back.
add_executable(zarvik_alloc_fault_tests
  ${CMAKE_CURRENT_LIST_DIR}/../alloc_fault/alloc_fault_test.cpp
  $<TARGET_OBJECTS:zarvik_objects>)
target_include_directories(zarvik_alloc_fault_tests PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
target_link_libraries(zarvik_alloc_fault_tests PRIVATE GTest::gtest GTest::gtest_main)
target_link_options(zarvik_alloc_fault_tests PRIVATE -Wl,--wrap=calloc,--wrap=malloc,--wrap=free)
zarvik_gtest(zarvik_alloc_fault_tests)
