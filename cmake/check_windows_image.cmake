# Checks that the Windows launcher is a 64-bit GUI program that needs no DLL beyond Windows' own,
# that it is stripped and under 2 MiB as it ships, and that it carries its resources: the icon,
# the version information of VERSION and the application manifest (read back with WINDRES).
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
if(NOT headers MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "${EXE} is not a PE32+ x86-64 image")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE} is not a GUI subsystem program")
endif()
execute_process(COMMAND "${OBJDUMP}" -h -t "${EXE}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
if(sections MATCHES "[ \t](\\.debug_[a-z_]+|\\.stab[a-z]*)[ \t]")
  message(FATAL_ERROR "${EXE} is not stripped: it has the debug section ${CMAKE_MATCH_1}")
endif()
if(NOT sections MATCHES "SYMBOL TABLE:[ \t\r\n]+no symbols")
  message(FATAL_ERROR "${EXE} is not stripped: it has a symbol table")
endif()
file(SIZE "${EXE}" size)
math(EXPR limit "2 * 1024 * 1024")
if(size GREATER_EQUAL limit)
  message(FATAL_ERROR "${EXE} is ${size} bytes; the launcher must stay under 2 MiB (${limit} bytes)")
endif()
message(STATUS "size ${size} bytes")

set(system_dlls ADVAPI32.dll KERNEL32.dll msvcrt.dll ole32.dll SHELL32.dll USER32.dll GDI32.dll
    WS2_32.dll bcrypt.dll CRYPT32.dll WINHTTP.dll COMCTL32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" dll_upper)
  set(known FALSE)
  foreach(allowed IN LISTS system_dlls)
    string(TOUPPER "${allowed}" allowed_upper)
    if(dll_upper STREQUAL allowed_upper)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a Windows system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

execute_process(COMMAND "${WINDRES}" -J coff -O rc -i "${EXE}" OUTPUT_VARIABLE resources RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} has no resources that ${WINDRES} can read")
endif()
set(expected_resources
    "1 14 /* RT_GROUP_ICON */"
    "Has 7 elements"
    "VALUE \"FileVersion\", \"${VERSION}\""
    "1 24 /* RT_MANIFEST */"
    "requestedExecutionLevel level=\"\"asInvoker\"\""
    "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\""
    ">PerMonitorV2</dpiAwareness>"
    ">UTF-8</activeCodePage>"
    ">true</longPathAware>")
# windres writes the manifest's text as rc strings, each quote doubled.
foreach(text IN LISTS expected_resources)
  string(FIND "${resources}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}'s resources lack ${text}")
  endif()
endforeach()
