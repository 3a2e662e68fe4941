# The fuzz targets of the report folders below (the service's list takes one level of folders).
include(${CMAKE_CURRENT_LIST_DIR}/archive/fuzz.cmake)
