# The converters of the fiscal-drive reading report tried on any answer bytes: the archive record
# in its short and its extended form, and the registration report's record walk. Each target links
# the converters and the TLV codec alone.
foreach(reports_fuzz_target archive_short_record archive_extended_record registration_record)
  tessel_fuzz(${reports_fuzz_target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${reports_fuzz_target}_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
    DEPS tlv util)
endforeach()
