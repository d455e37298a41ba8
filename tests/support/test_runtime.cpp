#include "tests/support/test_runtime.h"

namespace zq::test {

utils::Runtime& test_runtime() {
  // Never destroyed: work still in flight at exit resumes on a live runtime.
  static auto* runtime = new utils::Runtime(2);
  return *runtime;
}

}  // namespace zq::test
