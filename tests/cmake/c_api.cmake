# A C99 program that includes the public header and links the shared
# library. It is built everywhere (the header must compile as strict C99);
# it runs only where the library's target can run.
add_executable(zarvik_c_api_test ${CMAKE_CURRENT_SOURCE_DIR}/c_api_test.c)
set_target_properties(zarvik_c_api_test PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(zarvik_c_api_test PRIVATE -pedantic-errors)
target_link_libraries(zarvik_c_api_test PRIVATE zarvik)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "Cross-compiling: the C interface test is built but not run")
else()
  add_test(NAME CInterfaceCompilesAsC99AndLinksTheSharedLibrary COMMAND zarvik_c_api_test)
endif()
