#pragma once

#include <string>

// The content of a file of tests/testdata, in the folder that KLV_TEST_DATA names (set for the
// tests in tests/CMakeLists.txt).
std::string testDataText(const std::string& name);
