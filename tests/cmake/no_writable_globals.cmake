# The library keeps no writable global or static data: no object of it has
# a writable data section. Sanitizers add data of their own.
add_test(NAME NoWritableGlobals.LibraryObjectsHaveNoWritableData
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../no_writable_globals.sh $<TARGET_FILE:zarvik_internal>)
set_tests_properties(NoWritableGlobals.LibraryObjectsHaveNoWritableData PROPERTIES LABELS no-sanitize)

# Each instruction-set unit's inline code stays its own
# (sinc/sinc_kernels_<set>.cpp), in every build type.
add_test(NAME IsaUnits.ShareNoInlineCodeWithOtherUnits
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../isa_unit_symbols.sh $<TARGET_FILE:zarvik_internal>)

# No fused multiply-add in the x86-64 library, whatever the kernel units'
# instruction sets bring along.
if(ZARVIK_HOST_TOOL_TESTS AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_test(NAME NoFusedMultiplyAdd.X86Library
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../no_fused.sh $<TARGET_FILE:zarvik>)
endif()
