include(${CMAKE_CURRENT_LIST_DIR}/RequirePackage.cmake)
find_package(Threads REQUIRED)

if(WIN32)
  # No Windows package of jsoncpp exists: its Debian source package is
  # unpacked into the build tree and compiled with the cross toolchain.
  set(AURELCAST_JSONCPP_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/jsoncpp" CACHE PATH
      "Unpacked jsoncpp source package")
  if(NOT EXISTS ${AURELCAST_JSONCPP_SOURCE_DIR}/src/lib_json/json_value.cpp)
    execute_process(
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-jsoncpp-source ${AURELCAST_JSONCPP_SOURCE_DIR}
      RESULT_VARIABLE _fetch_rc)
    if(NOT _fetch_rc EQUAL 0)
      message(FATAL_ERROR "could not unpack the jsoncpp source package")
    endif()
  endif()
  add_library(aurelcast_jsoncpp STATIC
    ${AURELCAST_JSONCPP_SOURCE_DIR}/src/lib_json/json_reader.cpp
    ${AURELCAST_JSONCPP_SOURCE_DIR}/src/lib_json/json_value.cpp
    ${AURELCAST_JSONCPP_SOURCE_DIR}/src/lib_json/json_writer.cpp)
  target_include_directories(aurelcast_jsoncpp SYSTEM PUBLIC
    ${AURELCAST_JSONCPP_SOURCE_DIR}/include)
  target_include_directories(aurelcast_jsoncpp PRIVATE
    ${AURELCAST_JSONCPP_SOURCE_DIR}/src/lib_json)
  add_library(aurelcast::jsoncpp ALIAS aurelcast_jsoncpp)
else()
  aurelcast_require_pkg(JSONCPP MODULES jsoncpp PACKAGES libjsoncpp-dev)
  aurelcast_require_pkg(CURL MODULES libcurl PACKAGES libcurl4-openssl-dev)
  add_library(aurelcast::jsoncpp ALIAS PkgConfig::JSONCPP)
endif()
