// The test fixture that starts the conversion engine with the configuration
// the build generates (testsupport's, under the name the tests here use).
#pragma once

#include "testsupport/engine.h"

namespace glyphane_test {

class EngineTest : public testsupport::EngineTest {};

}  // namespace glyphane_test
