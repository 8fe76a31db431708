#pragma once

#include <filesystem>
#include <string>

// An archive that tests/update/make_zip_fixtures.py wrote, in the folder that KLV_ZIP_FIXTURES
// names (set by the zip_fixtures test set-up).
std::filesystem::path zipFixture(const std::string& name);
