# Adds the static library of one source folder: every .cpp of the folder and of
# the subfolders the call names (table's upgrade/, the platform's posix/ or
# win32/), except main.cpp, the entry point of an executable the folder builds
# beside its library.
#
#   rv_layer_library(<name> <dir> [<subfolder>...])
function(rv_layer_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(REMOVE_ITEM sources ${dir}/main.cpp)
  foreach(subfolder ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/${subfolder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE rv_warnings)
endfunction()
