# Brings the Windows build tree up to date before the windows tests run:
#   cmake -DSOURCE=<source dir> -DTREE=<windows build dir> -P build_windows_tree.cmake
# A tree that was never configured is configured here with the `windows`
# preset's settings, so that the tests always run the current sources.
if(NOT EXISTS "${TREE}/CMakeCache.txt")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${TREE}" --preset windows
                  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the Windows tree ${TREE} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${TREE}" RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the Windows tree ${TREE} failed")
endif()
