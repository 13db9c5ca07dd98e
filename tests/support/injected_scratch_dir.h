// A scratch directory case whose file calls can be failed or killed at: the
// injection is mapped for the case, shared with the children it forks, and
// unmapped after it.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/injected_fileops.h"
#include "tests/support/scratch_dir.h"

class InjectedScratchDirTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_TRUE(MapInjection());
  }
  void TearDown() override {
    UnmapInjection();
    ScratchDirTest::TearDown();
  }
};
