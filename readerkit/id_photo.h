#pragma once
// The ID card photo handed to the outside decoder: the photo bytes are written
// to "zp.wlt" in the current directory, then the decoder library ("WltRS.dll",
// entry "GetBmp") is loaded, called with that file name and released.
#include <cstdint>

namespace orva::readerkit {

inline constexpr char kPhotoFileName[] = "zp.wlt";
inline constexpr char kDecoderDll[] = "WltRS.dll";
inline constexpr char kDecoderEntry[] = "GetBmp";

// The decoder's entry: a file name and a mode; its result means nothing here.
// The decoder is a DLL of its own that exports it as __stdcall on Windows (8
// bytes of parameters on 32-bit Windows), the platform's default elsewhere.
#if defined(_WIN32)
using GetBmpFunction = int(__stdcall*)(char* file_name, int mode);
#else
using GetBmpFunction = int (*)(char* file_name, int mode);
#endif

// Results:
//   0  the photo file was written and the decoder was called (its own result
//      is not examined)
//  -1  photo is null, or the photo file cannot be created or written
//  -2  the decoder library cannot be loaded
//  -3  the decoder library has no entry GetBmp
int decode_id_photo(const std::uint8_t* photo);

}  // namespace orva::readerkit
