# The example music that cli/demo converts (needs libsndfile, as
# zarvik-resample does).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
endif()
if(TARGET PkgConfig::SNDFILE)
  add_executable(zarvik-make-example ${CMAKE_CURRENT_LIST_DIR}/make_example_audio.cpp)
  target_link_libraries(zarvik-make-example PRIVATE PkgConfig::SNDFILE)
endif()
