# One-shot conversion on threads (zarvik::convert), and the cost of a part
# that starts deep in a long input.
add_executable(zarvik_bench_one_shot ${CMAKE_CURRENT_LIST_DIR}/one_shot_bench.cpp)
target_link_libraries(zarvik_bench_one_shot PRIVATE zarvik benchmark::benchmark)
find_package(Threads REQUIRED)
target_link_libraries(zarvik_bench_one_shot PRIVATE Threads::Threads)
