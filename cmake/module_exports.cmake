# The module contract's functions as the build needs them (the export map,
# the test fakes lacking one), read from contract/module_symbols.h through
# the compiler's preprocessor, so that header stays the one list.
set(OCULIX_MODULE_SYMBOLS ${PROJECT_SOURCE_DIR}/contract/module_symbols.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS ${OCULIX_MODULE_SYMBOLS})

# Sets `out` to the functions of the list `module` (CAMERA or MOTION) whose
# need is one of the rest of the arguments (Start, Frame, Optional), in the
# list's order. The whole list is also left in the build folder as
# module_exports/MODULE.txt, "NEED NAME" a line, for the test scripts.
function(oculix_module_exports out module)
  set(input ${PROJECT_BINARY_DIR}/module_exports/${module}.cpp)
  file(WRITE ${input}
    "#include \"contract/module_symbols.h\"\n"
    "#define OCULIX_ENTRY(need, result, name, parameters) @need:name@\n"
    "OCULIX_${module}_EXPORTS(OCULIX_ENTRY)\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -E -P -x c++ -I${PROJECT_SOURCE_DIR} ${input}
    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE result)
  string(REGEX MATCHALL "@ *[A-Za-z]+ *: *[A-Za-z_0-9]+ *@" entries "${text}")
  if(NOT result EQUAL 0 OR NOT entries)
    message(FATAL_ERROR
      "cannot read the ${module} functions of ${OCULIX_MODULE_SYMBOLS}: "
      "${error}")
  endif()
  set(names)
  set(listing "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "@ *([A-Za-z]+) *: *([A-Za-z_0-9]+) *@" "\\1;\\2"
           pair "${entry}")
    list(GET pair 0 need)
    list(GET pair 1 name)
    string(APPEND listing "${need} ${name}\n")
    if(need IN_LIST ARGN)
      list(APPEND names ${name})
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/module_exports/${module}.txt
       CONTENT "${listing}")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
