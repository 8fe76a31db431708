#include "support/opener_record.h"

OpenerRecord::OpenerRecord() : file_(openerRecordFile(dir_.path())) { std::filesystem::remove(file_); }

std::vector<std::string> OpenerRecord::targets() const {
  std::vector<std::string> lines = fileLines(file_);
  std::vector<std::string> targets;
  // Each call wrote its argument count, then its arguments.
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t count = std::stoul(lines[i]);
    for (std::size_t k = 1; k <= count && i + k < lines.size(); ++k) targets.push_back(lines[i + k]);
    i += count + 1;
  }
  return targets;
}
