#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the fake agent needs of the system it runs on.
std::vector<std::string> environmentEntries();
long ownPid();
std::string ownPath();
void writeStandard(int stream, std::string_view bytes);  // 1: output, 2: error
// Starts this program again as a child that inherits the standard handles.
void startChild(const std::vector<std::string>& arguments);
// Takes this process out of the process group it was started in (POSIX); false where it cannot.
bool leaveProcessGroup();
// Serves HTTP on 127.0.0.1:port forever: reads each request's head and sends back reply(head).
void serveHTTP(int port, const std::function<std::string(const std::string& head)>& reply);
