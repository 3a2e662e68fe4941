# Shared build settings and the helpers every module uses:
#   tessel_module(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   tessel_test(name SOURCES ... [DEPS ...] [ENV ...])      one test binary per module, CTest name = module
#   tessel_benchmark(name SOURCES ... [DEPS ...])           only with TESSEL_BENCHMARKS
#   tessel_fuzz(name SOURCES ... [DEPS ...])                only with TESSEL_FUZZ

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(pugixml REQUIRED)
find_package(date REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
if(TESSEL_TESTS)
  find_package(GTest REQUIRED)
  enable_testing()
endif()
if(TESSEL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Warnings apply to our own targets only.
add_library(tessel_warnings INTERFACE)
target_compile_options(tessel_warnings INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false positives through std::variant/std::optional at -O2 and above, and
  # through std::string concatenation at -O3 (-Wrestrict on a memcpy of impossible length).
  target_compile_options(tessel_warnings INTERFACE -Wno-maybe-uninitialized -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 hides std::expected from clang < 19 behind the concepts feature macro,
  # although clang 16 implements what <expected> needs.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined>
                      $<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts>
                      $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()

# Unity builds compile each target's sources as one translation unit: template-heavy code
# (coroutines, records, matchers) is then instantiated and generated once per target instead of
# once per file, which cuts a cold build to a fraction (a whole target costs a third less than
# batches of 8, at up to 2.5 GB of compiler memory per job). Off by default, so that an edit
# recompiles one file; scripts/test turns it on. Hence no two files of a target may define the
# same name in unnamed namespaces or as static functions.
option(TESSEL_UNITY "Compile each target's sources as one unit" OFF)
set(TESSEL_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per batch of a unity build (0: the whole target)")
if(TESSEL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ warns about lambdas and unnamed-namespace types of one file used in templates of another
  # file of the batch; harmless, as every batch is one translation unit by construction.
  target_compile_options(tessel_warnings INTERFACE -Wno-subobject-linkage)
endif()
function(tessel_unity target)
  if(TESSEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSEL_UNITY_BATCH_SIZE})
  endif()
endfunction()

# UBSan runs without three of its checks, which together double the compile time of our
# coroutine-heavy code at -O0: null (a null access faults, and AddressSanitizer reports it with
# its stack), alignment (x86-64 reads misaligned data correctly; byte formats go through our
# byte readers) and vptr (we barely use polymorphism; g++ instruments every member call).
set(TESSEL_UBSAN_SKIP -fno-sanitize=null,alignment,vptr)
set(TESSEL_SANITIZER_COMPILE_OPTIONS)
set(TESSEL_SANITIZER_LINK_OPTIONS)
if(TESSEL_SANITIZE)
  set(TESSEL_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined ${TESSEL_UBSAN_SKIP}
                                       -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  set(TESSEL_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(TESSEL_FUZZ)
  set(TESSEL_SANITIZER_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined ${TESSEL_UBSAN_SKIP}
                                       -fno-omit-frame-pointer)
  set(TESSEL_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
endif()
add_compile_options(${TESSEL_SANITIZER_COMPILE_OPTIONS})
add_link_options(${TESSEL_SANITIZER_LINK_OPTIONS})

# Takes the sanitizers' options off one target: for what must not need their run-times.
function(tessel_unsanitized target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options ${TESSEL_SANITIZER_COMPILE_OPTIONS} ${TESSEL_SANITIZER_LINK_OPTIONS})
      set_property(TARGET ${target} PROPERTY ${property} ${options})
    endif()
  endforeach()
endfunction()

add_compile_definitions(BOOST_ASIO_NO_DEPRECATED SPDLOG_FMT_EXTERNAL)

function(tessel_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} tessel_warnings)
  tessel_unity(${name})
endfunction()

# The 1C add-in's own build of the module sources it uses. The add-in library must load on a 1C
# machine with the C and C++ run-times alone, so what goes into it is compiled a second time:
# spdlog, fmt and toml++ in their header-only forms, PCRE2 and zlib from Debian's static archives,
# and never with the sanitizers (whose run-times the library would need; the sanitized tests keep
# their own build of the same code). A module names the sources the add-in uses:
#   tessel_addin_sources(file ...)
# and the add-in compiles them all as one unit of its own (apps/ormix_tessel_ext): the header-only
# libraries are then compiled once rather than once per module. Hence no two of these files, in
# any modules, may define the same name in unnamed namespaces or as static functions.
function(tessel_addin_sources)
  foreach(source ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TESSEL_ADDIN_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endforeach()
endfunction()

find_library(TESSEL_PCRE2_ARCHIVE NAMES libpcre2-8.a REQUIRED)
find_library(TESSEL_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
add_library(tessel_addin_form INTERFACE)
target_compile_definitions(tessel_addin_form INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY TOML_HEADER_ONLY=1)
target_include_directories(tessel_addin_form INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tessel_addin_form INTERFACE
  Boost::headers nlohmann_json::nlohmann_json ${TESSEL_PCRE2_ARCHIVE} ${TESSEL_ZLIB_ARCHIVE} Threads::Threads)

function(tessel_test name)
  if(NOT TESSEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name}_test ${ARG_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tessel_warnings)
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  # A precompiled header pays only where a target compiles more than one unit: making it costs
  # four times what it saves a single unit.
  if(NOT TESSEL_UNITY OR NOT TESSEL_UNITY_BATCH_SIZE EQUAL 0)
    target_precompile_headers(${name}_test PRIVATE <gtest/gtest.h>)
  endif()
  tessel_unity(${name}_test)
  if(TESSEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The test units are the largest of the build, and use-after-scope instrumentation of their
    # many temporaries costs a sixth of their compile time. The code under test (the modules)
    # keeps the check.
    target_compile_options(${name}_test PRIVATE -fno-sanitize-address-use-after-scope)
  endif()
  add_test(NAME ${name} COMMAND ${name}_test)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TZ=Europe/Moscow;TESSEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

function(tessel_benchmark name)
  if(NOT TESSEL_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main tessel_warnings)
endfunction()

function(tessel_fuzz name)
  if(NOT TESSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_fuzz ${ARG_SOURCES})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_DEPS} tessel_warnings)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  tessel_unity(${name}_fuzz)
  set_property(GLOBAL APPEND PROPERTY TESSEL_FUZZ_TARGETS ${name}_fuzz)
  # The corpus folder beside the list file that declares the target holds the seeds and the
  # regression inputs (the caller's list file: a function runs in its caller's context).
  set(corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/${name})
  set_target_properties(${name}_fuzz PROPERTIES TESSEL_CORPUS ${corpus})
endfunction()

# The tests and benchmarks of a module that run against the register emulator, in-process and as
# the kkt-emulator program on a pty (its path reaches them as KKT_EMULATOR_PROGRAM):
#   tessel_emulator_checks(name TESTS ... BENCHES ... DEPS ...)
# one test binary of the TESTS files, one benchmark program per BENCHES file (<stem>_bench).
# Skipped in partial builds without the emulator.
function(tessel_emulator_checks name)
  if(TESSEL_MODULES AND NOT "testing/kkt_emulator" IN_LIST TESSEL_MODULES)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "TESTS;BENCHES;DEPS" ${ARGN})
  set(targets)
  if(ARG_TESTS)
    tessel_test(${name} SOURCES ${ARG_TESTS} DEPS ${ARG_DEPS} kkt_emulator platform)
    list(APPEND targets ${name}_test)
  endif()
  foreach(bench_source ${ARG_BENCHES})
    get_filename_component(bench_name ${bench_source} NAME_WE)
    string(REGEX REPLACE "_bench$" "" bench_name ${bench_name})
    tessel_benchmark(${bench_name} SOURCES ${bench_source} DEPS ${ARG_DEPS} kkt_emulator platform)
    list(APPEND targets ${bench_name}_bench)
  endforeach()
  foreach(target ${targets})
    if(TARGET ${target})
      target_compile_definitions(${target} PRIVATE KKT_EMULATOR_PROGRAM="$<TARGET_FILE:kkt-emulator>")
      add_dependencies(${target} kkt-emulator)
    endif()
  endforeach()
endfunction()
