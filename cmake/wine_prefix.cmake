# Readies Wine for the Windows tests, before each test run: the prefix of this build folder
# (made once, with the headless display driver so that windows can be created without an X
# server), then its server and its system processes. These are started here with their output
# on /dev/null: started by a test instead, they would inherit that test's output pipe and keep
# the test runner waiting for its end.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

function(quietly)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  RESULT_VARIABLE rc)
  set(rc ${rc} PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${PREFIX}/system.reg")
  quietly("${WINE}" wineboot --init)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot failed: ${rc}")
  endif()
  quietly("${WINE}" reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
  quietly("${WINESERVER}" -w)
endif()

# The server stays up for a minute after its last program; the cleanup step ends it.
quietly("${WINESERVER}" -p60)
quietly("${WINE}" cmd /c exit)
