# Fails when a test of a library below the window libraries carries QtWidgets:
# such a test links only its own library and what that uses, so a window
# library reached from below shows up here as a needed QtWidgets.
set(bad)
foreach(test IN LISTS TESTS)
  execute_process(COMMAND readelf -d ${BIN_DIR}/${test} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${test}")
  endif()
  if(dyn MATCHES "libQt6Widgets")
    list(APPEND bad ${test})
  endif()
endforeach()
list(LENGTH TESTS count)
if(bad)
  message(FATAL_ERROR "tests of lower libraries that link QtWidgets: ${bad}")
endif()
message(STATUS "${count} tests of lower libraries link without QtWidgets")
