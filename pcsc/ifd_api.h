#pragma once
// pcsc-lite's IFD handler interface (version 3), as C functions the driver
// exports: its header declares them without C linkage or visibility. With
// them the reader attributes and control codes (pcsc-lite's reader.h).
#pragma GCC visibility push(default)
extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}
#pragma GCC visibility pop
