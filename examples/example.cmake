add_executable(zarvik_example ${CMAKE_CURRENT_LIST_DIR}/example_tone.c)
target_link_libraries(zarvik_example PRIVATE zarvik m)
