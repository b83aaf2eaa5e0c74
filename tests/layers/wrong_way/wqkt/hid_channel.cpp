// The HID library may not reach up into the PC/SC driver.
#include "pcsc/reader.h"
