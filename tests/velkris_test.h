#pragma once

// The fixture of every end-to-end suite: a folder of the test's own, velkris
// run in it as a user would, and what it leaves there.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_velkris.h"
#include "test_files.h"

class VelkrisTest : public testing::Test {
 protected:
  TempDir dir;

  // Runs the binary under test with `args` after the program's name, in
  // `dir` unless `options` names another folder.
  RunResult Run(std::vector<std::string> args, RunOptions options = {}) const {
    return RunVelkris(Call(std::move(args)), Here(std::move(options)));
  }
  RunResult RunPiped(std::vector<std::string> args, const Plumbing& plumbing, RunOptions options = {}) const {
    return RunVelkrisPiped(Call(std::move(args)), plumbing, Here(std::move(options)));
  }
  // Starts it with its output thrown away, for the tests that stop it.
  pid_t Spawn(std::vector<std::string> args, RunOptions options = {}) const {
    return SpawnVelkris(Call(std::move(args)), Here(std::move(options)));
  }

  void Write(const std::string& name, const Bytes& bytes) const { WriteFile(dir / name, bytes); }
  Bytes Read(const std::string& name) const { return ReadFile(dir / name); }
  // The names in `dir`, or in its subfolder `folder`.
  std::set<std::string> Files(const std::string& folder = "") const { return Listing(dir.path / folder); }

 private:
  static std::vector<std::string> Call(std::vector<std::string> args) {
    args.insert(args.begin(), "velkris");
    return args;
  }
  RunOptions Here(RunOptions options) const {
    if (options.cwd.empty()) options.cwd = dir.path.string();
    return options;
  }
};
