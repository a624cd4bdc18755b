# cmake -DREADME=README.md -DSOURCE=tests/readme_tour.c -P readme_tour_check.cmake
# The code block that follows the line "<!-- tour: tests/readme_tour.c -->"
# in the README must equal the source file.
file(READ ${README} readme)
file(READ ${SOURCE} source)
string(FIND "${readme}" "<!-- tour: tests/readme_tour.c -->\n```c\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README has no tour block")
endif()
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```c\n" open)
math(EXPR open "${open} + 5")
string(SUBSTRING "${rest}" ${open} -1 rest)
string(FIND "${rest}" "```\n" close)
string(SUBSTRING "${rest}" 0 ${close} block)
if(NOT block STREQUAL source)
  message(FATAL_ERROR "the README's tour differs from ${SOURCE}")
endif()
