# zarvik-resample, the command-line converter. Needs libsndfile (Debian:
# libsndfile1-dev); without it the tool is left out.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
endif()
if(TARGET PkgConfig::SNDFILE)
  add_executable(zarvik-resample ${CMAKE_CURRENT_LIST_DIR}/zarvik_resample.cpp)
  target_link_libraries(zarvik-resample PRIVATE zarvik PkgConfig::SNDFILE)
  # The example music that cli/demo converts.
  add_executable(zarvik-make-example ${CMAKE_CURRENT_LIST_DIR}/make_example_audio.cpp)
  target_link_libraries(zarvik-make-example PRIVATE PkgConfig::SNDFILE)
else()
  message(STATUS "libsndfile not found (Debian: libsndfile1-dev): zarvik-resample not built")
endif()
