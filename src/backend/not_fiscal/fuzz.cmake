# A client's non-fiscal document body read through the duplicate-aware JSON reading and written
# back, without the service's core.
tessel_fuzz(not_fiscal_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/not_fiscal_document_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  DEPS docs_parser nlohmann_json::nlohmann_json)
