// Splitting orva-ctl's input lines into words.
#include "tools/orva-ctl/command_line.h"

#include <gtest/gtest.h>

namespace orva::ctl {
namespace {

// Runs split_words over lines that must split and lines it must refuse. Quotes keep blanks inside
// a word and can make an empty one, touching pieces join (a'b c'd gives ab cd), and a backslash
// before n stays in either kind of quotes.
TEST(SplitWords, QuotesLikeAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"", {"NTgetICCardInfo", "1", "AIJ", "", "1", "9600", ""}},
      {"  a\tb  ", {"a", "b"}},
      {"", {}},
      {"''", {""}},
      {"a'b c'd", {"ab cd"}},
      {"\"a \\\"q\\\" \\\\ \\n\"", {"a \"q\" \\ \\n"}},
      {"'\\n'", {"\\n"}},
      {"a\\ b", {"a b"}},
      {"put sAtrNumber \"two words\"", {"put", "sAtrNumber", "two words"}},
      {"x\r", {"x"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(split_words(c.line, words, error)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
  // An unclosed quote or a final backslash must return false and also leave a reason in error.
  for (const char* bad : {"\"open", "'open", "trailing\\"}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(split_words(bad, words, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace orva::ctl
