# One static library per folder, linked with exactly the folders cmake/layers.txt allows it.
file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/layers.txt" _ravlo_layer_lines REGEX "^[a-z]+:")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/layers.txt")
foreach(_line IN LISTS _ravlo_layer_lines)
  string(REGEX MATCH "^([a-z]+):(.*)$" _ignored "${_line}")
  set(_folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" _uses)
  string(REGEX REPLACE "[ \t]+" ";" _uses "${_uses}")
  set(RAVLO_LAYER_USES_${_folder} "${_uses}")
  list(APPEND RAVLO_LAYERS ${_folder})
endforeach()

# ravlo_layer(<folder> SOURCES ... [LIBS third-party or system libraries...])
# Makes the library ravlo_<folder>; its links to our other libraries come from the table only.
function(ravlo_layer folder)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT folder IN_LIST RAVLO_LAYERS)
    message(FATAL_ERROR "${folder} is not in cmake/layers.txt")
  endif()
  add_library(ravlo_${folder} STATIC ${A_SOURCES})
  target_include_directories(ravlo_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  set(uses)
  foreach(used IN LISTS RAVLO_LAYER_USES_${folder})
    if(EXISTS "${CMAKE_SOURCE_DIR}/${used}/CMakeLists.txt")  # folders still to come are skipped
      list(APPEND uses ravlo_${used})
    endif()
  endforeach()
  target_link_libraries(ravlo_${folder} PUBLIC ${uses} ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY RAVLO_LAYER_TARGETS ravlo_${folder})
endfunction()

# Checks every layer's includes and object code against the table; part of every build.
function(ravlo_layer_check)
  get_property(targets GLOBAL PROPERTY RAVLO_LAYER_TARGETS)
  set(libs)
  foreach(target IN LISTS targets)
    list(APPEND libs "$<TARGET_FILE:${target}>")
  endforeach()
  add_custom_target(layer_check ALL
    COMMAND "${PYTHON3}" "${CMAKE_SOURCE_DIR}/tools/check-layers.py" --source "${CMAKE_SOURCE_DIR}"
            --nm "${CMAKE_NM}" ${libs}
    DEPENDS ${targets} "${CMAKE_SOURCE_DIR}/tools/check-layers.py" "${CMAKE_SOURCE_DIR}/cmake/layers.txt"
    COMMENT "layer check"
    VERBATIM)
endfunction()
