# Warnings for our own targets; RV_WERROR turns them into errors (CI does).
add_library(rv_warnings INTERFACE)
if(MSVC)
  target_compile_options(rv_warnings INTERFACE /W4 $<$<BOOL:${RV_WERROR}>:/WX>)
else()
  target_compile_options(rv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wcast-align -Wimplicit-fallthrough
                         $<$<BOOL:${RV_WERROR}>:-Werror>)
  # GCC 12 reports string concatenations as overlapping copies at -O3 (a known
  # false positive of its -Wrestrict), so Release builds would not pass -Werror.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(rv_warnings INTERFACE -Wno-restrict)
  endif()
endif()
