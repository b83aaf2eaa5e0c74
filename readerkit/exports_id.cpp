// Exports for the resident ID card module: the card's fields and photo, and
// the photo handed to the outside decoder.
#include "common/guard.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "readerkit/id_card.h"
#include "readerkit/id_photo.h"
#include "readerkit/library_state.h"

using orva::readerkit::library_state;

extern "C" {

int32_t ReadCard(char* name, char* sex, char* nation, char* birth, char* address, char* id_number,
                 char* authority, char* valid_from, char* valid_until, char* reserved, char* spare,
                 unsigned char* photo) {
  return orva::guard(-1, [&]() -> int32_t {
    return orva::readerkit::read_id_card_out(
        {name, sex, nation, birth, address, id_number, authority, valid_from, valid_until, reserved, spare, photo},
        [](orva::readerkit::IdCardRecord& record) { return orva::readerkit::read_id_card(library_state(), record); });
  });
}

int32_t GetPhotoBMP(const unsigned char* photo) {
  return orva::guard(-1, [&]() -> int32_t {
    return orva::readerkit::decode_id_photo(photo);
  });
}

}  // extern "C"
