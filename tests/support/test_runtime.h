// A runtime that lives as long as the test process, for services whose
// background work (a build or walk on the blocking pool) may resume after the
// test that started it has ended. Thread-safe, like the Runtime itself.
#pragma once

#include "utils/runtime.h"

namespace zq::test {

utils::Runtime& test_runtime();

}  // namespace zq::test
