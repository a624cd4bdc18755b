# zarvik_digest: digests of the output of fixed cases, compared across CPUs.
add_executable(zarvik_digest ${CMAKE_CURRENT_LIST_DIR}/digest.cpp)
target_link_libraries(zarvik_digest PRIVATE zarvik)
