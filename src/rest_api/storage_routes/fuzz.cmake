# Fuzz targets of the stored-document search, apart from the service's core: the request reader
# with its filter, and the conversion of stored rows into reply elements (with the stored-document
# reader).
set(rest_storage_routes_dir ${CMAKE_CURRENT_LIST_DIR})

tessel_fuzz(read_documents_params
  SOURCES ${rest_storage_routes_dir}/search_request_fuzz.cpp ${rest_storage_routes_dir}/search_request.cpp
  DEPS docs_parser Boost::headers)

tessel_fuzz(documents_to_json
  SOURCES ${rest_storage_routes_dir}/search_elements_fuzz.cpp ${rest_storage_routes_dir}/search_elements.cpp
          ${PROJECT_SOURCE_DIR}/src/backend/document/document_text.cpp
  DEPS docs_parser util Boost::headers)

# The argument reader of the reference-number read (drive number / document number).
tessel_fuzz(reference_number_arguments
  SOURCES ${rest_storage_routes_dir}/reference_arguments_fuzz.cpp ${rest_storage_routes_dir}/reference_arguments.cpp
  DEPS util)
