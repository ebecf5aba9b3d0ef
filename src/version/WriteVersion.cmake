# Run at every build (cmake -P): writes the version header from the project
# version and the commit, touching it only when its text changes, so that a
# new commit relabels the binaries without a reconfigure and an unchanged one
# rebuilds nothing.
# In: SOURCE_DIR, OUTPUT, VERSION (major.minor.patch), BUILD_KIND.
# A file is written only when its text changes, so that nothing rebuilds.
function(write_if_changed file content)
  set(_old "")
  if(EXISTS "${file}")
    file(READ "${file}" _old)
  endif()
  if(NOT _old STREQUAL content)
    file(WRITE "${file}" "${content}")
  endif()
endfunction()

# Reads only: a build never takes the index lock from a git command.
set(ENV{GIT_OPTIONAL_LOCKS} 0)
set(_text "${VERSION}")
set(_commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=10 HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    set(_commit "")
  endif()
endif()
set(_date "")
if(_commit)
  # The commit's time: the file times of the packages made from this build.
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _date
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A tree at the release's own tag carries the bare version; any other
  # commit says which one it is, and a tree with changes says so too.
  execute_process(COMMAND "${GIT_EXECUTABLE}" tag --points-at HEAD --list "v${VERSION}"
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _tag
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _tag STREQUAL "v${VERSION}")
    string(APPEND _text "+g${_commit}")
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _changes
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_changes)
    if(_text MATCHES "\\+")
      string(APPEND _text ".dirty")
    else()
      string(APPEND _text "+dirty")
    endif()
  endif()
endif()

string(REPLACE "." ";" _parts "${VERSION}")
list(GET _parts 0 _major)
list(GET _parts 1 _minor)
list(GET _parts 2 _patch)
set(_content "// Written by WriteVersion.cmake at build time.
#pragma once
#define AURELCAST_VERSION_TEXT \"${_text}\"
#define AURELCAST_VERSION_MAJOR ${_major}
#define AURELCAST_VERSION_MINOR ${_minor}
#define AURELCAST_VERSION_PATCH ${_patch}
#define AURELCAST_VERSION_NUMBERS ${_major}, ${_minor}, ${_patch}, 0
#define AURELCAST_VERSION_DOTTED \"${_major}.${_minor}.${_patch}.0\"
#define AURELCAST_BUILD_KIND \"${BUILD_KIND}\"
")
write_if_changed("${OUTPUT}" "${_content}")
# The plain texts beside it, for scripts that name and date packages after
# the build: the version, and the commit's time (empty without git).
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
write_if_changed("${_dir}/version.txt" "${_text}\n")
write_if_changed("${_dir}/source-date.txt" "${_date}\n")
