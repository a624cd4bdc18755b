# The README's tour of the C interface is this program, word for word: it is
# built as strict C99, run, and compared with the README's code block.
add_executable(zarvik_readme_tour ${CMAKE_CURRENT_SOURCE_DIR}/readme_tour.c)
set_target_properties(zarvik_readme_tour PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(zarvik_readme_tour PRIVATE -pedantic-errors)
target_link_libraries(zarvik_readme_tour PRIVATE zarvik m)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME ReadmeTourRunsAndConvertsTheToneThreeWays COMMAND zarvik_readme_tour)
endif()
add_test(NAME ReadmeTourIsTheCodeInTheReadme
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/readme_tour.c
          -P ${CMAKE_CURRENT_SOURCE_DIR}/readme_tour_check.cmake)
