// Exports for the resident ID card module (serial port only) and its photo.
#include "common/guard.h"
#include "readerkit/id_card.h"
#include "readerkit/id_photo.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/library_state.h"

using namespace orva::wqkt;
namespace rk = orva::readerkit;

extern "C" {

int32_t ReadCard(char* name, char* sex, char* nation, char* birth, char* address, char* id_number,
                 char* authority, char* valid_from, char* valid_until, char* reserved, char* spare,
                 unsigned char* photo) {
  return orva::guard(-1, [&]() -> int32_t {
    return rk::read_id_card_out(
        {name, sex, nation, birth, address, id_number, authority, valid_from, valid_until, reserved, spare, photo},
        [](rk::IdCardRecord& record) { return rk::read_id_card(library_state().serial, record, kIdReadHeaderTimeoutMs); });
  });
}

int32_t GetPhotoBMP(const unsigned char* photo) {
  return orva::guard(-1, [&] { return rk::decode_id_photo(photo); });
}

}  // extern "C"
