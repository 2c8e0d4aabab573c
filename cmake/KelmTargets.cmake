# Warnings as errors for our own code only; system headers stay quiet.
# GCC 12 at -O2 reports -Wrestrict inside std::string's own inlined copies
# (GCC bug 105329), a false positive on code that only appends strings.
function(kelm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers -Wno-restrict)
endfunction()

# One GoogleTest executable per folder of *_test.cpp files, so a module can add
# tests without touching any CMake file.
#   kelm_test_dirs(PREFIX <name> ROOT <dir> LIBS <libs...> [EXTRA_LIBS <libs...>]
#                  [ENV <VAR=VAL>...])
# EXTRA_LIBS (those that exist) go with LIBS to the folders that have no
# module of their own, such as a shared test fixture library built on LIBS.
function(kelm_test_dirs)
  cmake_parse_arguments(K "" "PREFIX;ROOT" "LIBS;EXTRA_LIBS;ENV" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${K_ROOT}/*")
  foreach(dir IN LISTS children)
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    if(NOT srcs)
      continue()
    endif()
    get_filename_component(name "${dir}" NAME)
    set(exe "${K_PREFIX}_${name}_test")
    file(GLOB_RECURSE helpers CONFIGURE_DEPENDS "${dir}/*_fixture.cpp")
    add_executable(${exe} ${srcs} ${helpers})
    # Tests of one module link only that module when it exists, so another
    # module's broken file does not stop them.
    set(libs ${K_LIBS})
    foreach(extra IN LISTS K_EXTRA_LIBS)
      if(TARGET ${extra})
        list(APPEND libs ${extra})
      endif()
    endforeach()
    if(TARGET kelm_${name})
      set(libs kelm_${name})
    endif()
    # A folder may name more libraries its tests link in test.libs (one a
    # line), e.g. a shared fixture that a module's tests build on.
    if(EXISTS "${dir}/test.libs")
      file(STRINGS "${dir}/test.libs" folder_libs REGEX "^[^#]")
      list(APPEND libs ${folder_libs})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/test.libs")
    endif()
    kelm_warnings(${exe})
    target_include_directories(${exe} PRIVATE "${dir}" "${PROJECT_SOURCE_DIR}/tests/support")
    target_link_libraries(${exe} PRIVATE ${libs} kelm_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      KELM_FAKE_CLAUDE="$<TARGET_FILE:fake-claude>"
      KELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KELM_BINARY_DIR="${PROJECT_BINARY_DIR}"
      KELM_HARNESS="$<$<TARGET_EXISTS:kelm-harness>:$<TARGET_FILE:kelm-harness>>")
    add_dependencies(${exe} fake-claude)
    if(K_PREFIX STREQUAL "kelm_desktop")
      add_dependencies(${exe} kelm-harness)
    endif()
    # A folder may add VAR=VALUE lines of its own in test.env (for example the
    # window tests, which turn leak checking off for GTK's lasting allocations).
    set(env ${K_ENV})
    if(EXISTS "${dir}/test.env")
      file(STRINGS "${dir}/test.env" folder_env REGEX "^[A-Za-z_][A-Za-z0-9_]*=")
      list(APPEND env ${folder_env})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/test.env")
    endif()
    # An empty ENVIRONMENT would swallow the next word: TIMEOUT would become
    # its value and the time-out would be lost.
    set(properties TIMEOUT 120)
    if(env)
      list(PREPEND properties ENVIRONMENT "${env}")
    endif()
    # A folder may name a command that runs each of its tests in test.wrapper
    # (one argument a line), e.g. a private D-Bus session for tests that own
    # bus names another test's activated service could take first.
    if(EXISTS "${dir}/test.wrapper")
      file(STRINGS "${dir}/test.wrapper" wrapper REGEX "^[^#]")
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR ${wrapper})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/test.wrapper")
    endif()
    # A folder may name a resource in test.lock that its tests hold one at a
    # time, e.g. the X server's global key grab, which only one window may own.
    if(EXISTS "${dir}/test.lock")
      file(STRINGS "${dir}/test.lock" lock REGEX "^[^#]")
      list(APPEND properties RESOURCE_LOCK "${lock}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/test.lock")
    endif()
    # A folder may label its tests in test.labels: a line "LABEL" labels its
    # tests, a line "LABEL=FILTER" labels those that match the GoogleTest
    # filter instead (so `ctest -L` can pick them); filters must not overlap.
    set(label "")
    set(filtered "")
    if(EXISTS "${dir}/test.labels")
      file(STRINGS "${dir}/test.labels" label_lines REGEX "^[^#]")
      foreach(line IN LISTS label_lines)
        if(line MATCHES "^([^=]+)=(.+)$")
          list(APPEND filtered "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
        else()
          set(label "${line}")
        endif()
      endforeach()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/test.labels")
    endif()
    set(others "")
    while(filtered)
      list(POP_FRONT filtered filter_label filter)
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${filter}" PROPERTIES ${properties} LABELS "${filter_label}")
      string(APPEND others ":${filter}")
    endwhile()
    set(rest_filter "")
    if(others)
      string(SUBSTRING "${others}" 1 -1 others)
      set(rest_filter TEST_FILTER "-${others}")
    endif()
    set(rest_properties ${properties})
    if(label)
      list(APPEND rest_properties LABELS "${label}")
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      ${rest_filter} PROPERTIES ${rest_properties})
  endforeach()
endfunction()

# One static library per source folder: kelm_<NAME> from every *.cpp in the
# calling folder, headers included as "<folder>/<file>.h" from the folder's
# parent. A module that does not compile then breaks only what depends on it.
#   kelm_module(NAME <name> [DEPS <targets...>])
function(kelm_module)
  cmake_parse_arguments(K "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(target kelm_${K_NAME})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    kelm_warnings(${target})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
    target_link_libraries(${target} PUBLIC ${K_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/..")
    target_link_libraries(${target} INTERFACE ${K_DEPS})
  endif()
  set_property(TARGET ${target} PROPERTY KELM_MODULE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY KELM_MODULES ${target})
endfunction()

# The modules linked below `target`, directly or through others, into `out`.
function(kelm_linked_modules target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(TARGET ${dep} AND NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        list(APPEND todo ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Each module may include only the folders it links, directly or through the
# modules below it, and no module may link itself back: the layers stay
# layers. Called once every module is defined; stops the configuration with
# the first include that runs back up.
function(kelm_check_layers)
  get_property(modules GLOBAL PROPERTY KELM_MODULES)
  foreach(target IN LISTS modules)
    kelm_linked_modules(${target} below)
    if(target IN_LIST below)
      message(FATAL_ERROR "kelm layers: ${target} links itself through its dependencies")
    endif()
    get_target_property(dir ${target} KELM_MODULE_DIR)
    get_filename_component(own "${dir}" NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.h" "${dir}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
        if(folder STREQUAL own OR NOT TARGET kelm_${folder})
          continue()
        endif()
        if(NOT kelm_${folder} IN_LIST below)
          file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
          message(FATAL_ERROR "kelm layers: ${shown} includes ${folder}/, "
            "which ${target} does not link")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Adds every subfolder of DIR that has its own CMakeLists.txt.
function(kelm_add_module_dirs dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
