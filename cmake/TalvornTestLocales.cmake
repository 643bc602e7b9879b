# The French and German locales that the tests of the number texts run under (a decimal comma),
# made at build time with the C library's localedef from the sources of the Debian package
# `locales` into the build tree, so that the machine need not have them installed. A test binary
# given them finds their folder in TALVORN_TEST_LOCALES (for LOCPATH); the build stops when they
# cannot be made.
function(talvorn_test_locales target)
  set(dir ${CMAKE_BINARY_DIR}/test-locales)
  if(NOT TARGET talvorn_test_locales)
    find_program(TALVORN_LOCALEDEF localedef REQUIRED)
    set(outputs "")
    foreach(locale fr_FR de_DE)
      set(out ${dir}/${locale}.UTF-8/LC_NUMERIC)
      add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${TALVORN_LOCALEDEF} -i ${locale} -f UTF-8 ${dir}/${locale}.UTF-8
        COMMENT "Making the ${locale}.UTF-8 locale for the tests (localedef, package locales)"
        VERBATIM)
      list(APPEND outputs ${out})
    endforeach()
    add_custom_target(talvorn_test_locales DEPENDS ${outputs})
  endif()
  add_dependencies(${target} talvorn_test_locales)
  target_compile_definitions(${target} PRIVATE TALVORN_TEST_LOCALES="${dir}")
endfunction()
