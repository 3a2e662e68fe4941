# The queries per table group, included by the storage module's CMakeLists.txt: their sources
# join the storage library and their tests the storage test binary.
target_sources(storage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cashbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fiscal_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marking_shift_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/counters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coworker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/good.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/supplier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_items.cpp)

if(TARGET storage_test)
  target_sources(storage_test PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/query_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sql_texts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cashbox_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fiscal_drive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/marking_shift_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setting_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/counters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/coworker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/good_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agent_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_items_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_layer_test.cpp)
endif()
