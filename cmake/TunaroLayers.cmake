# Every library of the program is a layer that names what it uses: its headers are reachable,
# as "FOLDER/Header.h", only to itself and to what links it. Each library's include folder in
# the build tree holds one link, FOLDER -> the library's source folder, and nothing else, so a
# header of a layer that is not linked is not found.
function(tunaro_layer_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
