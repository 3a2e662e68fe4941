# The drive's answer to a notification receipt read for the two shift flags: the reader alone,
# without the service's core.
tessel_fuzz(notification_receipt
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notification_receipt_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/notification_receipt.cpp
  DEPS util)
