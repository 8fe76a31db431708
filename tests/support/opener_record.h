#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// What the launcher opened through the desktop's opener, as the stand-in opener records it.
// Making one starts an empty record. On the host the test process puts the stand-in on its own
// PATH; under Wine the opener runs on the Linux side with the test's Linux environment, which
// the test runner sets up.
class OpenerRecord {
 public:
  OpenerRecord();
  std::vector<std::string> targets() const;

 private:
  TempFolder dir_;
  std::filesystem::path file_;
};

// Where the stand-in opener writes, set up for this test process.
std::filesystem::path openerRecordFile(const std::filesystem::path& folder);
