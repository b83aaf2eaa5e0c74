// The bridge's own checks: which origins and Host names pass, its settings
// file, and how the control's 8-bit texts travel in JSON.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/orva-bridge/config.h"
#include "tools/orva-bridge/origin_policy.h"
#include "tools/orva-bridge/protocol.h"
#include "tools/orva-bridge/rate_limited_log.h"

namespace orva::bridge {
namespace {

// Normalizing lowers the case of scheme and host and drops the scheme's default port: 443 for
// https, 80 for http. Other ports stay. A text with anything beyond scheme, host and port is
// rejected, even a single closing slash, and so are an empty port, 0 and 65536.
TEST(BridgeOrigins, OnlyExactOriginsNormalized) {
  const struct {
    const char* text;
    const char* origin;  // nullptr: not an origin
  } cases[] = {
      {"https://teller.example.bank", "https://teller.example.bank"},
      {"HTTPS://Teller.Example.Bank:443", "https://teller.example.bank"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:47611", "http://[::1]:47611"},
      {"https://teller.example.bank:8443", "https://teller.example.bank:8443"},
      {"*", nullptr},
      {"null", nullptr},
      {"https://*.example.bank", nullptr},
      {"https://teller.example.bank/", nullptr},
      {"https://teller.example.bank/app", nullptr},
      {"https://user@teller.example.bank", nullptr},
      {"ftp://teller.example.bank", nullptr},
      {"https://", nullptr},
      {"https://teller.example.bank:0", nullptr},
      {"https://teller.example.bank:65536", nullptr},
      {"https://teller.example.bank:", nullptr},
      {"https://[::1", nullptr},
      {"teller.example.bank", nullptr},
  };
  for (const auto& c : cases) {
    const auto origin = normalize_origin(c.text);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin.has_value()) << c.text << " gave " << origin.value_or("");
    } else {
      // A missing result is compared as "(none)", so the case fails with a message instead of
      // reading an empty optional.
      EXPECT_EQ(origin.value_or("(none)"), c.origin) << c.text;
    }
  }
  const OriginPolicy policy({"https://teller.example.bank"});
  EXPECT_TRUE(policy.allows("https://teller.example.bank"));
  // The origin asked about is normalized too, so the spelled-out default port matches the entry
  // without one.
  EXPECT_TRUE(policy.allows("https://teller.example.bank:443"));
  EXPECT_FALSE(policy.allows("http://teller.example.bank"));
  // The whole origin is compared; a listed one that is merely the beginning of a longer host name
  // does not pass.
  EXPECT_FALSE(policy.allows("https://teller.example.bank.attacker.example"));
  EXPECT_FALSE(policy.allows(""));
  EXPECT_FALSE(OriginPolicy().allows("https://teller.example.bank")) << "nothing by default";
}

TEST(BridgeOrigins, HostMustBeTheLoopbackService) {
  const struct {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:47611", true},  {"[::1]:47611", true},        {"localhost:47611", true},
      {"LOCALHOST:47611", true},  {"127.0.0.1:47612", false},   {"127.0.0.1", false},
      {"", false},                {"attacker.example:47611", false}, {"127.0.0.2:47611", false},
      {"localhost.attacker.example:47611", false}, {"[::1]", false}, {"127.0.0.1:47611x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_host(c.host, 47611), c.ok) << c.host;
  // Clients leave out HTTP's default port, so a Host without a port stands for 80. The same text
  // is refused above, where the service is on 47611.
  EXPECT_TRUE(loopback_host("127.0.0.1", 80));
}

TEST(BridgeSettings, FileLinesAndTheirErrors) {
  BridgeConfig config;
  std::string error;
  // The sample mixes what the parser must accept: a comment, an empty line, spaces around the line
  // or none around the equals sign, and a carriage return at the end. allow-origin may be
  // repeated, and each one adds an entry.
  ASSERT_TRUE(parse_config("# teller pages\n"
                           "allow-origin = https://teller.example.bank\n"
                           "\n"
                           "  allow-origin=HTTP://LOCALHOST:8080  \r\n"
                           "port = 8000\n"
                           "max-connections = 2\n"
                           "module = /opt/orva/lib/libQXB_KRDS_ORVA.so\n",
                           "bridge.conf", config, error))
      << error;
  EXPECT_EQ(config.origins, (std::vector<std::string>{"https://teller.example.bank", "http://localhost:8080"}));
  EXPECT_EQ(config.port, 8000);
  EXPECT_EQ(config.max_connections, 2);
  EXPECT_EQ(config.module, "/opt/orva/lib/libQXB_KRDS_ORVA.so");

  // Each message begins with the given file name and the line's number, counted from 1 with empty
  // lines included, so the port after one empty line is reported at f:2. For max-connections, 0
  // and 65 are the first values outside the range on either side.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"allow-origin = *\n", "f:1: not an origin (scheme://host[:port], no wildcard, no path): *"},
      {"\nport = 70000\n", "f:2: port must be a number from 0 to 65535"},
      {"max-connections = 0\n", "f:1: max-connections must be a number from 1 to 64"},
      {"max-connections = 65\n", "f:1: max-connections must be a number from 1 to 64"},
      {"origin = https://a.example\n", "f:1: unknown key origin"},
      {"allow-origin https://a.example\n", "f:1: expected key = value"},
  };
  for (const auto& c : bad) {
    // A new config for each case keeps one failed parse from affecting the next. The error string
    // is shared, so a failing parse must replace its text and not add to it.
    BridgeConfig ignored;
    EXPECT_FALSE(parse_config(c.text, "f", ignored, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(BridgeConfig().port, 47611) << "the documented default";
}

TEST(BridgeTexts, EveryByteTravelsAsTheCharacterOfItsCode) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string json = text_to_utf8(all);
  // Codes 0 to 127 take one byte each and 128 to 255 take two, so 256 bytes become 128 + 256 =
  // 384.
  EXPECT_EQ(json.size(), 128u + 2 * 128u);
  // The two bytes are 0xC0 plus the top two bits and 0x80 plus the lower six: 0x90 gives C2 90,
  // and 0xD2 gives C3 92.
  EXPECT_EQ(text_to_utf8("\x90"), "\xC2\x90");
  EXPECT_EQ(text_to_utf8("\xD2\xF8"), "\xC3\x92\xC3\xB8");
  std::string back;
  ASSERT_TRUE(utf8_to_text(json, back));
  EXPECT_EQ(back, all);
  // What cannot go back into one byte: C4 80 is U+0100, the first character past 255, and the next
  // lies far beyond it. The others are no valid UTF-8: a lead byte with nothing after it, one
  // followed by a plain character, and a continuation byte on its own.
  for (const char* outside : {"\xC4\x80", "\xE4\xB8\xAD", "\xC3", "\xC3\x28", "\x80"}) {
    EXPECT_FALSE(utf8_to_text(outside, back)) << "not one byte: " << outside;
  }
}

// A NUL byte is no JSON: the parser must not take it for the end of the
// text and read what comes before it as the request.
TEST(BridgeRequests, NulByteMakesTheMessageMalformed) {
  using namespace std::string_literals;
  // The s suffix makes each piece a std::string, so the NUL is kept as a character instead of
  // ending the text. It stands after a complete request, before further text, before a second
  // request, inside a string and at the very front.
  for (const std::string& message : {
           R"j({"id":1,"get":"sBalance"})j"s + '\0',
           R"j({"id":1,"get":"sBalance"})j"s + '\0' + "anything",
           R"j({"id":1,"get":"sBalance"})j"s + '\0' + R"j({"id":2,"get":"sBalance"})j",
           R"j({"id":1,"get":"sBal)j"s + '\0' + R"j(ance"})j",
           '\0' + R"j({"id":1,"get":"sBalance"})j"s,
       }) {
    const ParsedRequest parsed = parse_request(message);
    EXPECT_FALSE(parsed.ok) << "answered as a request: " << testing::PrintToString(message);
    EXPECT_EQ(parsed.error, ErrorCode::malformed);
    // No id is given back, even where a readable one stands before the NUL.
    EXPECT_TRUE(parsed.id.is_null());
  }
  // The escaped character is a text like any other.
  const ParsedRequest escaped = parse_request(R"j({"id":1,"put":"sBalance","value":"a\u0000b"})j");
  ASSERT_TRUE(escaped.ok) << escaped.message;
  // The value of a put arrives as the first argument, and all three characters must survive, with
  // the NUL in the middle.
  EXPECT_EQ(escaped.request.args.at(0), "a\0b"s);
}

// An id is 1 to 64 characters, whatever their UTF-8 length.
TEST(BridgeRequests, IdLengthCountsCharacters) {
  // Puts the id into the JSON unescaped, so the ids below must not contain a quote or a backslash.
  const auto id_of = [](const std::string& id) { return R"j({"id":")j" + id + R"j(","get":"sBalance"})j"; };
  std::string chinese;
  // 22 characters are 66 bytes, which a limit counted in bytes would refuse.
  for (int i = 0; i < 22; ++i) chinese += "\xE4\xB8\xAD";  // 中: three bytes
  std::string emoji;
  // 64 characters are 256 bytes in UTF-8 and 128 units in UTF-16, so only a count of whole
  // characters accepts them.
  for (int i = 0; i < 64; ++i) emoji += "\xF0\x9F\x98\x80";  // four bytes
  // The limit is met from both sides: 64 characters pass, 65 fail whether the last is ASCII, é or
  // an emoji, and the empty id fails too.
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {std::string(63, 'a') + "\xC3\xA9", true},  // é: two bytes, 65 in all
      {chinese, true},
      {emoji, true},
      {std::string(64, 'a'), true},
      {"\xE4\xB8\xAD", true},
      {std::string(65, 'a'), false},
      {std::string(64, 'a') + "\xC3\xA9", false},
      {emoji + "\xF0\x9F\x98\x80", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const ParsedRequest parsed = parse_request(id_of(c.id));
    EXPECT_EQ(parsed.ok, c.ok) << c.id << ": " << parsed.message;
    // The id is read only if the parse succeeded as expected; after a failure there may be no
    // string to get. It must come back unchanged.
    if (c.ok && parsed.ok) {
      EXPECT_EQ(parsed.request.id.get<std::string>(), c.id);
    }
  }
}

// Lines anyone can cause: the first of an interval written, the rest
// counted, the count written when the interval has passed; a quiet interval
// starts afresh.
TEST(BridgeLog, RateLimitedLinesAndTheirCount) {
  using std::chrono::seconds;
  // At most 3 lines in 60 s; the last argument is the word the summary uses for what it counted.
  RateLimitedLog log(3, seconds(60), "refusals");
  // The time is passed in with every call, so a minute goes by without any waiting and the result
  // does not depend on the machine.
  const RateLimitedLog::Clock::time_point t0{};
  std::vector<std::string> written;
  // Ten lines come at seconds 0 to 9. The first three are returned for writing, and the seven from
  // 3 to 9 are only counted.
  for (int i = 0; i < 10; ++i) {
    if (auto line = log.note("refused " + std::to_string(i), t0 + seconds(i))) written.push_back(*line);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));
  ASSERT_TRUE(log.due().has_value());
  // The interval runs from its first line, not from the last one held back: 0 + 60.
  EXPECT_EQ(*log.due(), t0 + seconds(60));
  EXPECT_FALSE(log.summary(t0 + seconds(59)).has_value()) << "not before the interval's end";
  EXPECT_EQ(log.summary(t0 + seconds(60)).value_or(""),
            "7 more refusals not logged one by one (at most 3 lines every 60 s)");
  EXPECT_FALSE(log.summary(t0 + seconds(61)).has_value()) << "once";
  EXPECT_FALSE(log.due().has_value());

  // The next interval starts with the next line.
  EXPECT_EQ(log.note("refused 10", t0 + seconds(100)).value_or(""), "refused 10");
  EXPECT_FALSE(log.due().has_value()) << "nothing held back";
  // These two use up the limit of three, so the line at 103 is the first to be held back.
  log.note("refused 11", t0 + seconds(101));
  log.note("refused 12", t0 + seconds(102));
  EXPECT_FALSE(log.note("refused 13", t0 + seconds(103)).has_value());
  EXPECT_EQ(*log.due(), t0 + seconds(160));
  // The second argument asks for the summary at once: the count is given at 104 although it is due
  // only at 160.
  EXPECT_EQ(log.summary(t0 + seconds(104), true).value_or(""),
            "1 more refusals not logged one by one (at most 3 lines every 60 s)")
      << "at the end of the service, whenever it comes";
  // The early summary has also ended the interval, so a line at 105 is written again instead of
  // being counted until 160.
  EXPECT_EQ(log.note("refused 14", t0 + seconds(105)).value_or(""), "refused 14");
}

}  // namespace
}  // namespace orva::bridge
