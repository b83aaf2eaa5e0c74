#pragma once
// Splitting one line of calls into words, the way a POSIX shell quotes:
// blanks separate words; '...' keeps everything literally; "..." keeps
// everything except that \" \\ \$ \` and \<newline> lose their backslash;
// outside quotes a backslash keeps the next character. "" and '' give an
// empty word.
#include <string>
#include <string_view>
#include <vector>

namespace orva::ctl {

// False (with a message) for an unterminated quote or a trailing backslash.
bool split_words(std::string_view line, std::vector<std::string>& words, std::string& error);

}  // namespace orva::ctl
