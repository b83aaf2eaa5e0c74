# Cross builds (mingw-w64): the header-only libraries come from the build
# machine's Debian packages (libboost-dev, nlohmann-json3-dev), as for the
# Linux build. Only their own folders are put on the include path, through a
# directory of links: /usr/include as a whole would bring the C library's
# headers into a Windows build.
function(orva_cross_header_library target header_dir)
  if(TARGET ${target})
    return()
  endif()
  if(NOT IS_DIRECTORY /usr/include/${header_dir})
    return()
  endif()
  set(links ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK /usr/include/${header_dir} ${links}/${header_dir} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${links}
                                             INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${links})
endfunction()

orva_cross_header_library(Boost::headers boost)
orva_cross_header_library(nlohmann_json::nlohmann_json nlohmann)
