#pragma once

#include <string>
#include <vector>

// The user's preferred display languages in order, as names such as "de-DE"; empty when the
// system cannot tell.
std::vector<std::string> preferredUILanguages();
