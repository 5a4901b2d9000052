# Shared build helpers: warnings, sanitizers, the two family builds, tests.

add_compile_options(-Wall -Wextra -Wshadow)
if(SR_WERROR)
  add_compile_options(-Werror)
endif()
if(SR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_definitions(SR_DEFAULT_ROOT="${SR_ROOT_DIR}")

# The address family of a build is chosen by one definition: IP_STATIC_IPV4
# for the IPv4 build, nothing for the IPv6 build.
function(sr_family_definitions target family)
  if(family STREQUAL "4")
    target_compile_definitions(${target} PRIVATE IP_STATIC_IPV4=1)
  endif()
endfunction()

# A shared library the platform loads by its fixed name from the platform root.
function(sr_root_library target subdir)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SR_ROOT_LIBDIR}/${subdir})
endfunction()

include(GoogleTest)

# sr_add_test(name SOURCES ... LIBS ...): one gtest program, each test case run
# as its own process by ctest (module state is process-global).
function(sr_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEFS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_DEFS)
    target_compile_definitions(${name} PRIVATE ${T_DEFS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SR_ROOT=${SR_ROOT_DIR}"
    ENVIRONMENT_MODIFICATION "SR_BIN=set:${CMAKE_BINARY_DIR}/bin" TIMEOUT 120)
endfunction()

# sr_add_family_test(name SOURCES ... LIBS ...): the same test built for both
# families; LIBS may name family targets with a trailing @ (sroute@ becomes
# sroute6 / sroute4).
function(sr_add_family_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  foreach(fam 6 4)
    set(libs)
    foreach(l ${T_LIBS})
      string(REPLACE "@" "${fam}" l2 "${l}")
      list(APPEND libs ${l2})
    endforeach()
    if(fam STREQUAL "4")
      sr_add_test(${name}4 SOURCES ${T_SOURCES} LIBS ${libs} DEFS IP_STATIC_IPV4=1)
    else()
      sr_add_test(${name}6 SOURCES ${T_SOURCES} LIBS ${libs})
    endif()
  endforeach()
endfunction()
