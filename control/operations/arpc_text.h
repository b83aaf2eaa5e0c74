#pragma once
// The host's answer to an online request as the container hands it back
// (ARPC): hex text of TLVs, each a tag, a one-byte length as two hex
// characters and 2 x length characters of value. Tags are compared as text
// in either case ("9F26" or "9f26").
#include <string>
#include <string_view>

namespace orva::control {

struct ArpcParts {
  std::string ARPCdata;      // the value text of tag 91 (at most 20 characters)
  std::string IssuScript_1;  // the last template 72: tag, length and value text
};

// Walks the text from its first character. Each pass tests, at the current
// position and in a fixed order, for the tags 9F26 9F27 9F10 9F37 9F36 95 9A
// 9C 9F02 5F2A 82 9F1A 9F03 9F33 9F34 9F35 9F1E 84 9F09 9F41 91 71 72 DF34
// 9F74; a tag that matches is consumed with its length and value, and the
// next test looks at the new position. A pass that consumed nothing moves
// one character on. 91 gives ARPCdata; 72 gives IssuScript_1 (the last one
// wins); 71 (a script to run before the final cryptogram) and the others
// are passed over.
//   0   the end of the text was reached;
//   -1  the parse ended early, keeping what was collected: a length above its
//       tag's maximum (9F26 8, 9F27 1, 9F10 32, 91 10, 72 127 bytes), a length
//       of 80 hex or more, a length that is not two hex digits, or a value
//       that runs past the text.
int parse_arpc_text(std::string_view arpc, ArpcParts& out);

// Whether every character of the text is a hex digit (either case); true for
// an empty text.
bool hex_digits_only(std::string_view text);

}  // namespace orva::control
