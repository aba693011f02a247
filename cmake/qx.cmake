include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)

# Extra compile options of some product libraries (those of QX_PRODUCT_OPT_LIBS, or all
# when it is empty), not of the suites: test.sh compiles qx_formula of its debug tree at
# -O1, where the slowest suites spend their time in recalculation, and keeps the rest at
# -O0, which compiles faster (and leaves the loads slow enough for the window tests that
# watch a load's progress).
set(QX_PRODUCT_OPT "" CACHE STRING "Extra compile options of the product libraries (for example -O1)")
set(QX_PRODUCT_OPT_LIBS "" CACHE STRING "The libraries QX_PRODUCT_OPT applies to (empty: all)")
# qx_product_opt(NAME): QX_PRODUCT_OPT for the library NAME when it is one of QX_PRODUCT_OPT_LIBS.
function(qx_product_opt name)
  if(QX_PRODUCT_OPT AND (NOT QX_PRODUCT_OPT_LIBS OR name IN_LIST QX_PRODUCT_OPT_LIBS))
    target_compile_options(${name} PRIVATE ${QX_PRODUCT_OPT})
  endif()
endfunction()

# qx_library(NAME DIR [DEPS...]): one static library per subsystem folder.
# Sources are the *.cpp files of the folder and its topic sub-folders, except those
# under gui/ (window code) and main/ (the program entry).
function(qx_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/src/${dir}/(.*/)?(gui|main)/")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    qx_unity_alone(${srcs})
  else()
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
  qx_product_opt(${name})
endfunction()

# The reference workbooks the tests compare against, kept in the repository.
set(QX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/tests/corpus/excel")

# qx_test_suite(NAME DIR [LIBS...]): one GoogleTest executable per test folder and its
# topic sub-folders.
function(qx_test_suite name dir)
  # Topic sub-folders belong to the suite; gui/, support/ and standin/ are suites or
  # helpers of their own.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/${dir}/(.*/)?(gui|support|standin)/")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  qx_unity_alone(${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} qx_test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QX_CORPUS_DIR="${QX_CORPUS_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QX_TEST=1")
  if(TARGET qx_test_pch)
    target_precompile_headers(${name} REUSE_FROM qx_test_pch)
  endif()
endfunction()

# With QX_PCH, one precompiled header for every suite: GoogleTest and the standard
# headers the suites use most.
function(qx_test_pch)
  if(NOT QX_PCH)
    return()
  endif()
  add_library(qx_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(qx_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(qx_test_pch PRIVATE
    QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QX_CORPUS_DIR="${QX_CORPUS_DIR}")
  target_precompile_headers(qx_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <filesystem>
                            <functional> <map> <memory> <optional> <string> <string_view> <unordered_map> <vector>)
endfunction()

# qx_embed_text(TARGET FUNCTION FILE [CRLF]): FUNCTION() returns the file's
# bytes (with CRLF, its lines ending in CR LF), compiled into TARGET; the file
# is read again whenever it changes.
function(qx_embed_text target function file)
  set(out ${CMAKE_BINARY_DIR}/embedded/${function}.cpp)
  set(crlf 0)
  if("CRLF" IN_LIST ARGN)
    set(crlf 1)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DFUNCTION=${function} -DCRLF=${crlf} -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
  # Every such file names its bytes alike.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qx_gui_library(NAME DIR [DEPS...]): the window code of a subsystem folder, its
# gui/ files, built only with QX_BUILD_GUI.
function(qx_gui_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/gui/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    qx_unity_alone(${srcs})
  else()
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  qx_product_opt(${name})
  if(QX_PCH)
    # The GUI toolkit's header, parsed once per library (QX_PCH).
    target_precompile_headers(${name} PRIVATE <imgui.h> <string> <vector>)
  endif()
endfunction()
