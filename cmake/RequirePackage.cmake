# A dependency that is missing stops the configure with the Debian packages
# that provide it and the script that installs every package of the build.

function(aurelcast_missing_dependency what)
  set(_packages ${ARGN})
  if(AURELCAST_I386)
    # The 32-bit build links against the i386 development packages.
    list(TRANSFORM _packages REPLACE "-dev$" "-dev:i386")
  endif()
  list(JOIN _packages " " _text)
  message(FATAL_ERROR
    "${what} was not found.\n"
    "Install the Debian package(s): ${_text}\n"
    "or run scripts/install-deps, which installs every package the build, the "
    "tests and the demo need (as root or with sudo).")
endfunction()

# pkg-config modules with the Debian packages that provide them:
#   aurelcast_require_pkg(PREFIX MODULES mod... PACKAGES pkg...)
# Sets what pkg_check_modules sets, including PkgConfig::PREFIX.
macro(aurelcast_require_pkg _arp_prefix)
  cmake_parse_arguments(_arp "" "" "MODULES;PACKAGES" ${ARGN})
  if(NOT PKG_CONFIG_FOUND)
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
      aurelcast_missing_dependency("pkg-config" pkg-config)
    endif()
  endif()
  pkg_check_modules(${_arp_prefix} QUIET IMPORTED_TARGET ${_arp_MODULES})
  if(NOT ${_arp_prefix}_FOUND)
    aurelcast_missing_dependency("pkg-config module(s) ${_arp_MODULES}" ${_arp_PACKAGES})
  endif()
endmacro()
