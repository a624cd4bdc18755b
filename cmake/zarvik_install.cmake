# cmake --install: the library, its headers, a CMake package
# (find_package(zarvik) gives the imported target zarvik::zarvik), a
# pkg-config file (zarvik.pc) and the licence (share/doc/zarvik/LICENSE,
# BSD-2-Clause). zarvik-resample goes to bin/ when it is built.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The C++ header needs C++20; C callers are not affected.
target_compile_features(zarvik INTERFACE cxx_std_20)
set_target_properties(zarvik PROPERTIES EXPORT_NAME zarvik)

install(TARGETS zarvik EXPORT zarvikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarvik.h ${PROJECT_SOURCE_DIR}/include/zarvik.hpp
  ${PROJECT_SOURCE_DIR}/include/zarvik_drift.hpp ${PROJECT_SOURCE_DIR}/include/zarvik_fifo.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ZARVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarvik)
install(EXPORT zarvikTargets NAMESPACE zarvik:: FILE zarvikTargets.cmake
  DESTINATION ${ZARVIK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zarvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zarvikConfig.cmake INSTALL_DESTINATION ${ZARVIK_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_DOCDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zarvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zarvikConfig.cmake ${PROJECT_BINARY_DIR}/zarvikConfigVersion.cmake
  DESTINATION ${ZARVIK_CMAKE_DIR})

# zarvik.pc finds its prefix from its own directory (${pcfiledir}), so the
# prefix given at install time is the one it reports. Absolute install
# directories (-DCMAKE_INSTALL_LIBDIR=/...) are written as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZARVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZARVIK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZARVIK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  # lib/pkgconfig -> ../.., lib/x86_64-linux-gnu/pkgconfig -> ../../..
  file(RELATIVE_PATH zarvik_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" zarvik_pc_up "${zarvik_pc_up}")
  set(ZARVIK_PC_PREFIX "\${pcfiledir}/${zarvik_pc_up}")
  set(ZARVIK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZARVIK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zarvik.pc.in ${PROJECT_BINARY_DIR}/zarvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET zarvik-resample)
  set_target_properties(zarvik-resample PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS zarvik-resample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
