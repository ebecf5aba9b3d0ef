# Run at every build (cmake -P): writes the version header from the project
# version and the commit, touching it only when its text changes, so that a
# new commit relabels the binaries without a reconfigure and an unchanged one
# rebuilds nothing.
# In: SOURCE_DIR, OUTPUT, VERSION (major.minor.patch), BUILD_KIND.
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
if(_commit)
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
set(_old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
endif()
if(NOT _old STREQUAL _content)
  file(WRITE "${OUTPUT}" "${_content}")
endif()
# The plain text beside it, for scripts that name packages after it.
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
set(_plain "${_text}\n")
set(_old_plain "")
if(EXISTS "${_dir}/version.txt")
  file(READ "${_dir}/version.txt" _old_plain)
endif()
if(NOT _old_plain STREQUAL _plain)
  file(WRITE "${_dir}/version.txt" "${_plain}")
endif()
