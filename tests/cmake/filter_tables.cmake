# The committed filter tables are exactly what the generator writes today.
if(TARGET make_filter_tables)
  add_test(NAME FilterTablesFileIsRegenerated
    COMMAND make_filter_tables --check ${PROJECT_SOURCE_DIR}/sinc/filter_tables.cpp)
endif()
