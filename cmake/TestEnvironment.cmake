# What a test needs from its environment is a property of the test (CTest's
# ENVIRONMENT), so that the README's command, .ci/run and a plain `ctest`
# see the same result, with nothing exported by hand.
#
# PP_TEST_ENVIRONMENT: the headless Qt platform and, in a sanitizer build,
# the sanitizers' run-time options with the suppressions of leaks inside
# system libraries (tests/lsan.supp). It comes first in every test's
# ENVIRONMENT, so that a test's own entry (QT_QPA_PLATFORM=xcb) wins.
set(PP_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(PIGEONPOST_SANITIZE)
  list(APPEND PP_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
endif()

# pp_test_environment(): gives every test of the current directory
# PP_TEST_ENVIRONMENT, once the directory is read to its end. pp_add_test
# calls it; a directory that registers tests with add_test alone must call
# it itself (the configure step stops otherwise).
function(pp_test_environment)
  get_directory_property(scheduled PP_TEST_ENVIRONMENT_SCHEDULED)
  if(NOT scheduled)
    set_directory_properties(PROPERTIES PP_TEST_ENVIRONMENT_SCHEDULED TRUE)
    cmake_language(DEFER CALL _pp_apply_test_environment)
  endif()
endfunction()

# pp_test_environment_gtest(target): the same for the cases of a GoogleTest
# executable, which CTest learns only at test time (gtest_discover_tests).
function(pp_test_environment_gtest target)
  set_property(DIRECTORY APPEND PROPERTY PP_GTEST_TARGETS ${target})
  pp_test_environment()
endfunction()

function(_pp_apply_test_environment)
  get_directory_property(tests TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} ENVIRONMENT own)
    set(environment ${PP_TEST_ENVIRONMENT})
    if(own)
      list(APPEND environment ${own})
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
  endforeach()
  # The discovered cases are listed in <target>_TESTS by the include file
  # gtest_discover_tests adds; this one comes after all of those.
  get_directory_property(targets PP_GTEST_TARGETS)
  if(targets)
    set(script "")
    foreach(target IN LISTS targets)
      string(APPEND script
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${PP_TEST_ENVIRONMENT}]==])\n"
        "endforeach()\n")
    endforeach()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/pp_test_environment.cmake")
    file(WRITE "${file}" "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()

# Stops the configure step when a directory below ADir registers tests that
# would run without PP_TEST_ENVIRONMENT.
function(pp_check_test_environment dir)
  get_property(tests DIRECTORY "${dir}" PROPERTY TESTS)
  get_property(scheduled DIRECTORY "${dir}" PROPERTY PP_TEST_ENVIRONMENT_SCHEDULED)
  if(tests AND NOT scheduled)
    message(FATAL_ERROR "${dir} registers tests without pp_test_environment(): ${tests}")
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    pp_check_test_environment("${subdir}")
  endforeach()
endfunction()
