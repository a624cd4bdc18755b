# zarvik-resample, the command-line converter. Needs libsndfile (Debian:
# libsndfile1-dev); without it the tool is left out.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
endif()
if(TARGET PkgConfig::SNDFILE)
  file(GLOB ZARVIK_RESAMPLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_executable(zarvik-resample ${ZARVIK_RESAMPLE_SOURCES})
  target_link_libraries(zarvik-resample PRIVATE zarvik PkgConfig::SNDFILE)
else()
  message(STATUS "libsndfile not found (Debian: libsndfile1-dev): zarvik-resample not built")
endif()
