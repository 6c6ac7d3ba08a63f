# Adds the static library of one source folder (a layer of src/): every .cpp of
# the folder and of the subfolders the call names (table's upgrade/), with the
# platform-specific subfolder chosen here.
#
#   rv_layer_library(<name> <dir> [<subfolder>...])
function(rv_layer_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(subfolder ${ARGN})
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/${subfolder}/*.cpp)
    list(APPEND sources ${extra})
  endforeach()
  if(EXISTS ${dir}/posix AND UNIX)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
    list(APPEND sources ${extra})
  elseif(EXISTS ${dir}/win32 AND WIN32)
    file(GLOB extra CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
    list(APPEND sources ${extra})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE rv_warnings)
  target_compile_options(${name} PRIVATE ${RV_FUZZ_COVERAGE})
endfunction()
