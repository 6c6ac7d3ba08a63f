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

# Adds the static library of one source layer: every .cpp of the folder, with the
# platform-specific subfolder chosen here.
function(rv_layer_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(EXISTS ${dir}/posix AND UNIX)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
    list(APPEND sources ${extra})
  elseif(EXISTS ${dir}/win32 AND WIN32)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
    list(APPEND sources ${extra})
  endif()
  if(NOT sources)  # a layer whose first file has not been written yet
    set(sources ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE rv_warnings)
  target_compile_options(${name} PRIVATE ${RV_FUZZ_COVERAGE})
endfunction()
