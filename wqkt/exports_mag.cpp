// Exports for tracks 2 and 3 of the magnetic stripe over either transport.
#include "common/guard.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/channel_choice.h"
#include "wqkt/mag_stripe.h"

using namespace orva::wqkt;

extern "C" {

int32_t Mag_ReadSingleTrk(int32_t transport, int32_t track, unsigned char* out, int32_t timeout) {
  return orva::guard(-1, [&] { return read_single_track(library_state(), transport, track, out, timeout); });
}

int32_t Mag_WriteSingleTrk(int32_t transport, int32_t track, int32_t length, const unsigned char* data,
                           int32_t timeout) {
  return orva::guard(-1, [&] { return write_single_track(library_state(), transport, track, length, data, timeout); });
}

int32_t Mag_ReadDoubleTrk(int32_t transport, int32_t* length2, unsigned char* track2, int32_t* length3,
                          unsigned char* track3, int32_t timeout) {
  return orva::guard(-1, [&] {
    return read_double_track(library_state(), transport, length2, track2, length3, track3, timeout);
  });
}

int32_t Mag_WriteDoubleTrk(int32_t transport, int32_t length2, const unsigned char* track2, int32_t length3,
                           const unsigned char* track3, int32_t timeout) {
  return orva::guard(-1, [&] {
    return write_double_track(library_state(), transport, length2, track2, length3, track3, timeout);
  });
}

}  // extern "C"
