# Output frames per second of each sinc grade against the linear converter.
add_executable(zarvik_bench_sinc ${CMAKE_CURRENT_LIST_DIR}/sinc_bench.cpp)
target_link_libraries(zarvik_bench_sinc PRIVATE zarvik_internal benchmark::benchmark)
