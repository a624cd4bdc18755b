# The library keeps no writable global or static data: no object of it has
# a writable data section. Sanitizers add data of their own.
add_test(NAME NoWritableGlobals.LibraryObjectsHaveNoWritableData
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../no_writable_globals.sh $<TARGET_FILE:zarvik_internal>)
set_tests_properties(NoWritableGlobals.LibraryObjectsHaveNoWritableData PROPERTIES LABELS no-sanitize)

# The AVX2 unit's inline code stays its own (sinc/sinc_kernels_avx2.cpp).
# Unoptimised builds keep every inline function out of line; the check is
# for the optimised library that ships.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_test(NAME Avx2Unit.SharesNoInlineCodeWithOtherUnits
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../avx2_unit_symbols.sh $<TARGET_FILE:zarvik_internal>)
endif()
