#include "readerkit/library_state.h"

namespace orva::readerkit {

LibraryState& library_state() {
  // Never destroyed: unloading the library does not close the port, and no
  // destructor may run against a host that still calls in during exit.
  static LibraryState* state = new LibraryState;
  return *state;
}

}  // namespace orva::readerkit
