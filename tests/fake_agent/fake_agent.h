#pragma once

#include <functional>
#include <map>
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

// The faults that the tests of a misbehaving agent ask for (fake_agent_faults.cpp): input=,
// answer=, flood_s=; the behaviour's other lines are left to main.
void actOutFaults(const std::map<std::string, std::string>& behaviour);
// Sends bytes on a connection; false once the client has gone.
using SendBytes = std::function<bool(std::string_view)>;
// Serves 127.0.0.1:port forever, each connection on a thread of its own: reads the request's head,
// hands it to answer with the connection's sender, and closes the connection once answer returns.
void serveEachConnection(int port,
                         std::function<void(const std::string& head, const SendBytes& send)> answer);
