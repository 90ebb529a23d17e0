// The one stop of every lock wrapper on a poisoned lock.
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal::sync {

void stop_poisoned(std::string_view kind) {
  base::panic("poisoned " + std::string(kind));
}

}  // namespace dorv::internal::sync
