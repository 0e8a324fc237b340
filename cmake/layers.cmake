# One static library per folder of the program. A library's headers are seen
# only by the code of the libraries that link it: each one's headers are
# linked into a folder of their own in the build tree, and that folder is the
# library's only public include directory. An include that runs the wrong way
# (lines/ including app/, say) then fails to compile. tools/include_map.py
# (make includes) reads its map of allowed includes from the same calls.
#
#   vorn_layer(<target> <folder> SOURCES <files...> [LINKS <targets...>])

function(vorn_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${LAYER_SOURCES})

  set(stage ${PROJECT_BINARY_DIR}/layers/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${stage}/${folder}/${name} SYMBOLIC)
  endforeach()

  target_include_directories(${target} PUBLIC ${stage})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(LAYER_LINKS)
    target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
  endif()
endfunction()
