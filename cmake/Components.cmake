# Adds every sub-folder of the current folder that has a CMakeLists.txt as
# one component, except those named in AURELCAST_SKIP_COMPONENTS.
set(AURELCAST_SKIP_COMPONENTS "" CACHE STRING "Component folders left out of this build")

function(aurelcast_add_components)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(child ${_children})
    if(child IN_LIST AURELCAST_SKIP_COMPONENTS)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
