#pragma once
#include <string>
#include <string_view>

namespace orva::utf8 {

// Decodes UTF-8 text into UCS-2 code units. Characters outside the Basic
// Multilingual Plane, encoded surrogates, overlong forms and malformed bytes
// are dropped; a sequence cut off at the end of the text is dropped too.
std::u16string to_ucs2(std::string_view text);

}  // namespace orva::utf8
