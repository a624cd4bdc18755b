# The response measurement sums hundreds of millions of products; keep it
# optimised in Debug and sanitizer builds too, so it stays a few seconds.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/filter_response_test.cpp
  PROPERTIES COMPILE_OPTIONS -O2)
