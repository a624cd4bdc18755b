# zarvik_digest's cases, shortened, as a test of their own: every converter
# through every channel count, ratio, glide and block size ends without an
# error code or a stall (and, in the sanitizer build, without a fault).
if(TARGET zarvik_digest)
  add_test(NAME DigestCasesRunWithoutErrorOrStall COMMAND zarvik_digest --quick)
  set_tests_properties(DigestCasesRunWithoutErrorOrStall PROPERTIES
    FAIL_REGULAR_EXPRESSION "error=|stalled")
endif()
