# Checks which shared libraries an executable loads, directly or through other libraries (as ldd lists
# them): none whose file name matches FORBIDDEN, and at least one that matches REQUIRED (either may be
# left out).
#
#   cmake -DEXECUTABLE=PATH [-DFORBIDDEN=REGEX] [-DREQUIRED=REGEX] -P loaded_libraries.cmake
execute_process(COMMAND ldd ${EXECUTABLE} OUTPUT_VARIABLE _listing RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR NOT _listing MATCHES "libc\\.so")
  message(FATAL_ERROR "ldd cannot list the libraries of ${EXECUTABLE}")
endif()
string(REPLACE "\n" ";" _lines "${_listing}")
set(_forbidden "")
set(_required_found FALSE)
foreach(_line IN LISTS _lines)
  string(STRIP "${_line}" _line)
  string(REGEX REPLACE "[ \t].*$" "" _name "${_line}")
  if(FORBIDDEN AND _name MATCHES "${FORBIDDEN}")
    list(APPEND _forbidden ${_name})
  endif()
  if(REQUIRED AND _name MATCHES "${REQUIRED}")
    set(_required_found TRUE)
  endif()
endforeach()
if(_forbidden)
  message(FATAL_ERROR "${EXECUTABLE} loads ${_forbidden}")
endif()
if(REQUIRED AND NOT _required_found)
  message(FATAL_ERROR "${EXECUTABLE} loads no library matching ${REQUIRED}")
endif()
