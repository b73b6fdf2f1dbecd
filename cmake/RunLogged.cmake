# Runs a build tool with both its output streams in a log file, so that what it prints when
# all is well (a banner, a list of the files it saved) stays off the screen. When the tool
# fails, the build step fails and shows the log.
#
#   cmake "-DCOMMAND=<program>;<argument>;..." -DLOG=<file> -P RunLogged.cmake
#
# The command comes as a list rather than after "--": this CMake still reads options such as
# -L among the words that follow the script.
if(NOT LOG OR NOT COMMAND)
  message(FATAL_ERROR "usage: cmake \"-DCOMMAND=<program>;<argument>;...\" -DLOG=<file> "
                      "-P RunLogged.cmake")
endif()

execute_process(COMMAND ${COMMAND} OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}"
                RESULT_VARIABLE _qk_result)
if(NOT _qk_result STREQUAL "0")
  # The log as the tool wrote it (an error's message would be rewrapped), then the failure.
  file(READ "${LOG}" _qk_log)
  message("${_qk_log}")
  list(JOIN COMMAND " " _qk_shown)
  message(FATAL_ERROR "${_qk_shown}\nfailed (${_qk_result}); its output is above and in ${LOG}")
endif()
