# Warnings as errors for our own targets; third-party sources use their own.
function(aurelcast_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Wformat=2)
  if(AURELCAST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(AURELCAST_SANITIZE)
  string(REPLACE "," ";" _san "${AURELCAST_SANITIZE}")
  list(JOIN _san "," _sanflag)
  add_compile_options(-fsanitize=${_sanflag} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sanflag})
endif()
