# The generator of sinc/filter_tables.cpp. The tables are committed; this
# tool regenerates them and, with --check, verifies the committed file.
add_executable(make_filter_tables ${CMAKE_CURRENT_LIST_DIR}/make_filter_tables.cpp)
