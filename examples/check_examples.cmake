# Runs the example generator into a scratch directory and fails unless its
# output and the committed example files are the same files, byte for byte.
# Modules converted from the examples (*.s3m) are not committed and not compared.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_examples failed: ${status}")
endif()

file(GLOB_RECURSE generated LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
set(committed)
foreach(directory demo chimes)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${COMMITTED} ${COMMITTED}/${directory}/*)
  list(APPEND committed ${found})
endforeach()
list(FILTER committed EXCLUDE REGEX "\\.s3m$")
list(SORT generated)
list(SORT committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "The generator makes\n  ${generated}\nbut the repository holds\n  ${committed}\n"
    "Run: cmake --build BUILD --target regenerate_examples")
endif()

set(differing)
foreach(name ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${name} ${COMMITTED}/${name}
    RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${name})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "Committed example files differ from the generator's: ${differing}\n"
    "Run: cmake --build BUILD --target regenerate_examples")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "${generated}: identical")
