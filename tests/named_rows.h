#pragma once

// Tables of cases run as parameterised tests. Each row carries a name, a
// gtest identifier (letters, digits, underscores), so that a failing row
// names itself in the test's name rather than by its index.

#include <gtest/gtest.h>

#include <string>

struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};
