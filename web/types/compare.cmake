# Fails when the checked-in record types differ from what PROGRAM prints now.
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE generated RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed")
endif()
file(READ ${EXPECTED} checked_in)
if(NOT generated STREQUAL checked_in)
  message(FATAL_ERROR "${EXPECTED} is not what the C++ records declare: "
                      "run `cmake --build <build> --target zq_web_types_update` and commit it")
endif()
