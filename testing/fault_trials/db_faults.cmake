# The in-process database fault checks: the service through testing/service_fixture with a
# wrapper SQLite VFS failing writes or opens of its data folder from a chosen moment.
tessel_emulator_checks(fault_trials_db
  TESTS ${CMAKE_CURRENT_LIST_DIR}/db_faults_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fault_vfs.cpp
        ${PROJECT_SOURCE_DIR}/src/storage/test_support.cpp
  DEPS rest_api service_fixture SQLite::SQLite3 spdlog::spdlog)
if(TARGET fault_trials_db_test)
  target_include_directories(fault_trials_db_test PRIVATE ${PROJECT_SOURCE_DIR}/testing)
endif()
