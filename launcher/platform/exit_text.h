#pragma once

#include <cstdint>
#include <string>

// How the end of a process with a non-zero exit code reads: "exit status 1", and for codes of
// 0x10000 and above (Windows status codes) "exit status 0xc0000005".
std::string exitStatusText(std::uint32_t code);
