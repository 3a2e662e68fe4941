# Fuzz targets of the "Marking" group's pure parts, apart from the service's core: the reader of
# the confirmation body, and the barcode classification with its reply text.
set(rest_marking_routes_dir ${CMAKE_CURRENT_LIST_DIR})

tessel_fuzz(marking_confirm_request
  SOURCES ${rest_marking_routes_dir}/confirm_request_fuzz.cpp ${rest_marking_routes_dir}/confirm_request.cpp
  DEPS docs_parser Boost::headers)

tessel_fuzz(parse_barcode
  SOURCES ${rest_marking_routes_dir}/parse_barcode_fuzz.cpp ${rest_marking_routes_dir}/parse_barcode.cpp
  DEPS marking docs_parser util)
