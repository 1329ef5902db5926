/*
 * Joins a failure's parts into one line of text, leaving out those it lacks.
 */
#include "system/failure.h"

std::string DescribeFailure(const Failure& failure, const std::string& file) {
  if (failure.step == nullptr) return {};
  std::string line = "velkris: ";
  line.append(file).append(": ").append(failure.step);
  // Offset 0 is a real place for a read to fail, so kNoOffset, not 0, means none.
  if (failure.offset != kNoOffset) line.append(" ").append(std::to_string(failure.offset));
  if (failure.code != 0) line.append(": ").append(SystemReason(failure.code));
  return line.append("\n");
}
