// The charset engine started for a test on the configuration the build
// generates: the rule files copied to <TMPDIR>/etc/ (where the engine looks
// for them), the engine started and its rules loaded, and the engine ended
// afterwards. Header only: the test executable links the engine itself
// (libdalvex or the engine's object files), so the fixture drives the one
// engine the test sees and testsupport does not depend on it.
#pragma once

#include <gtest/gtest.h>

#include "dalvex/cconv.h"
#include "testsupport/testdata.h"

namespace testsupport {

// The engine for one scope. Start() is a fatal failure of the test when the
// engine does not start or load its rules: call it in SetUp or under
// ASSERT_NO_FATAL_FAILURE. The engine is ended by End() or at the end of
// the scope, if it started.
class EngineRun {
 public:
  EngineRun() = default;
  ~EngineRun() { End(); }
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  void Start() {
    InstallEngineConfiguration();
    ASSERT_EQ(startProcess(), 1);
    started_ = true;
    ASSERT_EQ(cconvLoadRule(), 1);
  }
  void End() {
    if (started_) endProcess();
    started_ = false;
  }

 private:
  bool started_ = false;
};

// A fixture whose tests run with the engine started.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Start(); }
  void TearDown() override { engine_.End(); }

 private:
  EngineRun engine_;
};

}  // namespace testsupport
