# The update subsystem's pure readers, without the service's core: the stored update state, the
# update check answer's decoding with its signature check, and the installer unpacking from a
# release archive (libzip).
tessel_fuzz(update_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_state_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/structures.cpp
  DEPS docs_parser util)
tessel_fuzz(update_answer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_answer_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/codec.cpp
          ${CMAKE_CURRENT_LIST_DIR}/structures.cpp
  DEPS docs_parser util)
tessel_fuzz(update_archive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_archive_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
          ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  DEPS util PkgConfig::LIBZIP)
# The kept corpora live beside this folder's sources, not beside the module's CMakeLists.
foreach(name update_state update_answer update_archive)
  if(TARGET ${name}_fuzz)
    set_target_properties(${name}_fuzz PROPERTIES TESSEL_CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/${name})
  endif()
endforeach()
