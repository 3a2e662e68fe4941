# Fuzz targets of the REST body readers; each links only the readers' own files and the low
# modules they need (never the service's core).
set(rest_common_dir ${CMAKE_CURRENT_LIST_DIR})
set(rest_kkt_routes_dir ${CMAKE_CURRENT_LIST_DIR}/../kkt_routes)

# The six shared request records.
tessel_fuzz(rest_body_records
  SOURCES ${rest_common_dir}/body_records_fuzz.cpp ${rest_common_dir}/body_records.cpp
  DEPS docs_parser Boost::headers)

# The bodies of POST /Kkt that are not shared records.
tessel_fuzz(kkt_post_bodies
  SOURCES ${rest_common_dir}/kkt_post_bodies_fuzz.cpp ${rest_kkt_routes_dir}/post_bodies.cpp
  DEPS docs_parser kkt_config util Boost::headers)

# The document number of the document commands, once it sits in a file of its own.
if(EXISTS ${rest_kkt_routes_dir}/document_number.cpp)
  tessel_fuzz(kkt_document_number
    SOURCES ${rest_common_dir}/kkt_document_number_fuzz.cpp ${rest_kkt_routes_dir}/document_number.cpp
    DEPS util Boost::headers)
endif()
