# The key update's pure readers: the key server's address as the drive gives it and the stamp the
# register keeps, with the address pattern and the text helpers, without the service's core.
tessel_fuzz(keys_address
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_address_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/keys_values.cpp
  DEPS misc_util util)
tessel_fuzz(keys_stamp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_stamp_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/keys_values.cpp
  DEPS misc_util util)
# The drive's verdict on a code check: its records read into the check's fields and shift flags,
# with the TLV reader and the text helpers alone.
tessel_fuzz(marking_check_answer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/marking_check_answer_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/check_answer.cpp
  DEPS tlv util)
