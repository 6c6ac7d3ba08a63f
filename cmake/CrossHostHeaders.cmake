# In a cross build, the header-only libraries come from the host's /usr/include,
# which must not reach the compiler as a whole: its C library headers are the
# host's, not the target's. Each imported target gets a folder of its own that
# holds only its headers.
function(rv_confine_host_headers target)
  set(dir ${CMAKE_BINARY_DIR}/host-headers/${target})
  string(REPLACE "::" "_" dir ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(entry ${ARGN})
    if(NOT EXISTS ${dir}/${entry})
      file(CREATE_LINK /usr/include/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
endfunction()

rv_confine_host_headers(nlohmann_json::nlohmann_json nlohmann)
rv_confine_host_headers(CLI11::CLI11 CLI)
