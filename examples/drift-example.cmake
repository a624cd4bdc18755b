# The two-clock pipeline example: SpscFifo, DriftController and Resampler
# on simulated microphone and speaker clocks.
add_executable(zarvik_drift_example ${CMAKE_CURRENT_LIST_DIR}/drift_example.cpp)
target_link_libraries(zarvik_drift_example PRIVATE zarvik)
