# The FFD 1.2 records, their reading and their JSON writing; included by ../CMakeLists.txt.
set(FFD4_SOURCES
  ffd4/counters.cpp
  ffd4/document.cpp
  ffd4/items.cpp
  ffd4/receipt.cpp
  ffd4/reports.cpp
  ffd4/requisites.cpp)
set(FFD4_TEST_SOURCES
  ffd4/cross_version_test.cpp
  ffd4/document_test.cpp
  ffd4/reading_rules_test.cpp
  ffd4/records_test.cpp
  ffd4/rows_test.cpp
  ffd4/writer_test.cpp)
