/*
 * Keeps one lock table in a function-local static, built thread-safely on first use.
 */
#include "utils/async/keyed_async_mutex.h"

namespace zq::utils {

PathKeyedAsyncMutex& directory_locks() {
  static PathKeyedAsyncMutex locks;
  return locks;
}

}  // namespace zq::utils
