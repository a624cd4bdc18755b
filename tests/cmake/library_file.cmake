# Checks on the built shared library file: the exported symbols and their
# version nodes, its dependencies, and its writable data. They read the
# host's own kind of file and a build without sanitizers (which add
# runtimes and data of their own), so other builds skip them.
if(CMAKE_CROSSCOMPILING OR ZARVIK_SANITIZE)
  message(STATUS "Library file checks skipped (cross-compiling or sanitizing)")
  return()
endif()

# An empty shared object linked with the library's compiler and options,
# less its version script and name: the toolchain's share of the file.
add_library(zarvik_empty_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/library_probe.c)
get_target_property(zarvik_link_options zarvik LINK_OPTIONS)
list(FILTER zarvik_link_options EXCLUDE REGEX "version-script|soname")
get_target_property(zarvik_link_libraries zarvik LINK_LIBRARIES)
set_target_properties(zarvik_empty_probe PROPERTIES LINKER_LANGUAGE C)
if(zarvik_link_options)
  target_link_options(zarvik_empty_probe PRIVATE ${zarvik_link_options})
endif()
if(zarvik_link_libraries)
  target_link_libraries(zarvik_empty_probe PRIVATE ${zarvik_link_libraries})
endif()

if(CMAKE_READELF)
  set(zarvik_readelf ${CMAKE_READELF})
else()
  set(zarvik_readelf readelf)
endif()
set(zarvik_check ${CMAKE_CURRENT_SOURCE_DIR}/check_library_file.sh)

add_test(NAME LibraryExportsExactlyTheInterfaceOnItsVersionNodes
  COMMAND bash ${zarvik_check} exports ${zarvik_readelf}
          $<TARGET_FILE:zarvik> $<TARGET_FILE:zarvik_empty_probe>)
add_test(NAME LibraryNeedsNoCxxRuntime
  COMMAND bash ${zarvik_check} needed ${zarvik_readelf} $<TARGET_FILE:zarvik>)
add_test(NAME LibraryHasNoWritableDataOfItsOwn
  COMMAND bash ${zarvik_check} writable ${zarvik_readelf}
          $<TARGET_FILE:zarvik> $<TARGET_FILE:zarvik_empty_probe>
          "$<TARGET_OBJECTS:zarvik_objects>"
  COMMAND_EXPAND_LISTS)
set_tests_properties(LibraryExportsExactlyTheInterfaceOnItsVersionNodes LibraryNeedsNoCxxRuntime
  LibraryHasNoWritableDataOfItsOwn PROPERTIES SKIP_RETURN_CODE 77 LABELS no-sanitize)
