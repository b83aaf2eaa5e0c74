#include "readerkit/id_photo.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/dynamic_library.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "readerkit/id_card.h"

namespace orva::readerkit {
namespace {

bool write_photo_file(const std::uint8_t* photo) {
  std::FILE* file = std::fopen(kPhotoFileName, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(photo, 1, kIdPhotoSize, file) == kIdPhotoSize;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace

int decode_id_photo(const std::uint8_t* photo) {
  if (photo == nullptr || !write_photo_file(photo)) return -1;

  platform::DynamicLibrary decoder;
  if (!decoder.open(platform::shared_library_name(kDecoderDll))) return -2;
  auto get_bmp = reinterpret_cast<GetBmpFunction>(decoder.symbol(kDecoderEntry));
  if (get_bmp == nullptr) return -3;
  char file_name[sizeof kPhotoFileName];
  std::copy(std::begin(kPhotoFileName), std::end(kPhotoFileName), file_name);
  get_bmp(file_name, 1);
  decoder.close();
  return 0;
}

}  // namespace orva::readerkit
