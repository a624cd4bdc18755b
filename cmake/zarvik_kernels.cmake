# Per-file flags of the vector kernels. The baseline kernels need none
# (SSE2 on x86-64, NEON on AArch64); the AVX2 and AVX-512F kernels of x86-64
# are compiled with -mavx2 and -mavx512f and used by a state only when its
# CPU has the set. Clang's -mavx512f brings FMA along; -ffp-contract=off
# keeps every product and sum apart all the same (tests/no_fused.sh).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/sinc/sinc_kernels_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/sinc/sinc_kernels_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f")
  target_compile_definitions(zarvik_objects PRIVATE ZARVIK_AVX2_KERNELS=1 ZARVIK_AVX512_KERNELS=1)
endif()

# The phase rows of the filter tables are built by constant evaluation while
# compiling sinc/filter_tables.cpp (about 340 000 entries for the best table),
# beyond the compilers' default step limits.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/sinc/filter_tables.cpp
    PROPERTIES COMPILE_OPTIONS "-fconstexpr-ops-limit=1000000000")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/sinc/filter_tables.cpp
    PROPERTIES COMPILE_OPTIONS "-fconstexpr-steps=100000000")
endif()
