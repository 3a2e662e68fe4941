# A client's fiscal document text read in either format version, with the readers of stored
# documents beside it: the document parser and the log facade, without the service's core.
tessel_fuzz(parse_request_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_request_document_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/document_text.cpp
  DEPS docs_parser util)
