# Update settings of test builds (those that trust a test certificate): the update hosts are stand-ins on
# loopback, the update key is one made for this build tree, and the first check may come sooner.
if(QUILLO_TRUSTED_TEST_CERT)
  set(_first_check_delay 3)
else()
  set(_first_check_delay 30)
endif()
set(QUILLO_UPDATE_FIRST_CHECK_DELAY ${_first_check_delay} CACHE STRING "Test builds only: seconds before the first update check")
set(QUILLO_TEST_UPDATE_PORTS "47451;47452" CACHE STRING "Test builds only: ports of the two stand-in update hosts")
set(QUILLO_TEST_NEXT_VERSION "1.0.3" CACHE STRING "Test builds only: the version of the second executable, quillo-next")

if(NOT QUILLO_TRUSTED_TEST_CERT)
  if(NOT QUILLO_UPDATE_FIRST_CHECK_DELAY EQUAL 30)
    message(FATAL_ERROR "QUILLO_UPDATE_FIRST_CHECK_DELAY is for test builds only")
  endif()
  return()
endif()

find_program(QUILLO_MINISIGN minisign)
if(NOT QUILLO_MINISIGN)
  message(STATUS "minisign not found: the test build keeps the product's update key and hosts")
  return()
endif()
set(QUILLO_TEST_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/test-update-key CACHE INTERNAL "")
if(NOT EXISTS ${QUILLO_TEST_UPDATE_KEY_DIR}/minisign.pub)
  file(MAKE_DIRECTORY ${QUILLO_TEST_UPDATE_KEY_DIR})
  execute_process(COMMAND ${QUILLO_MINISIGN} -G -W -p ${QUILLO_TEST_UPDATE_KEY_DIR}/minisign.pub
                          -s ${QUILLO_TEST_UPDATE_KEY_DIR}/minisign.key
                  RESULT_VARIABLE _made OUTPUT_QUIET ERROR_QUIET)
  if(NOT _made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the test update key")
  endif()
endif()
execute_process(COMMAND base64 -w0 ${QUILLO_TEST_UPDATE_KEY_DIR}/minisign.pub
                OUTPUT_VARIABLE QUILLO_UPDATE_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)
list(GET QUILLO_TEST_UPDATE_PORTS 0 _first_port)
list(GET QUILLO_TEST_UPDATE_PORTS 1 _second_port)
set(QUILLO_UPDATE_ENDPOINTS
    "https://127.0.0.1:${_first_port}/desktop/update-{{target}}-{{arch}}.json;https://127.0.0.1:${_second_port}/desktop/update-{{target}}-{{arch}}.json")
