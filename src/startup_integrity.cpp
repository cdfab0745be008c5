// The start-up's integrity check, in a unit of its own: offline/integrity.hpp
// cannot yet be included together with the record types (both declare
// IntegrityEvent), and the start-up needs the record types through the
// dispatcher.
#include "offline/integrity.hpp"

#include "startup.hpp"

namespace pelvarok {

void run_startup_integrity_check(sqlite::Connection& store, std::int64_t now) {
  // The findings live on as integrity events for the sync pass; a failing
  // check does not stop the start.
  (void)check_store_integrity(store, now);
}

}  // namespace pelvarok
