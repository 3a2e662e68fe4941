# The document write's request body with the documents of either version in it: the request
# reader and the document parser, without the service's core.
tessel_fuzz(write_request
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/write_request_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/write_request.cpp
  DEPS docs_parser)
if(TARGET write_request_fuzz)
  # The kept corpus lives beside this folder's sources, not beside the module's CMakeLists.
  set_target_properties(write_request_fuzz PROPERTIES TESSEL_CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/write_request)
endif()
