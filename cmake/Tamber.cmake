# Shared helpers for the project's targets.

# tamber_library(<name> SOURCES ... PUBLIC_LIBS ... PCH ...)
# Creates the static library tamber_<name> with the repository root on the include path.
function(tamber_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;PCH" ${ARGN})
  add_library(tamber_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tamber_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tamber_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_PCH)
    target_precompile_headers(tamber_${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# tamber_add_test(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# A Qt Test executable registered with CTest. Every test runs with a pinned time
# zone and a non-German locale, so German formats are proven machine-independent,
# with the offscreen platform unless the test overrides it, and with settings
# folders of their own (no settings file of the machine or the user reaches them).
function(tamber_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "TZ=America/New_York;LANG=en_US.UTF-8;LC_ALL=;QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config/user;XDG_CONFIG_DIRS=${PROJECT_BINARY_DIR}/test-config/system;TAMBER_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMBER_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
