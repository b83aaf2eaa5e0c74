// orva-bridge end to end, without a browser: the program hosts the control
// against the test's simulated reader (port 1 through ORVA_COM1, which the
// child inherits) and pages are played by WebSocket and HTTP clients that
// send what a browser sends. Answers are asserted as the exact messages on
// the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "common/hex.h"
#include "tests/control/card_number/card_number_fixture.h"
#include "tests/support/when_ready.h"
#include "tests/tools/bridge_client.h"

namespace orva::test {
namespace {

constexpr const char* kTeller = "https://teller.example.bank";

// The control's 8-bit text as it travels in JSON: each byte the character
// of the same code, written in UTF-8.
std::string as_json_chars(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

class OrvaBridgeTest : public CardNumberFixture {
 protected:
  void TearDown() override {
    if (bridge_) {
      EXPECT_EQ(bridge_->stop(), 0) << bridge_->errors();
      const std::string errors = bridge_->errors();
      // The bridge's own log never holds card data.
      EXPECT_EQ(errors.find(kTrack2), std::string::npos) << errors;
      EXPECT_EQ(errors.find("6228480123456789012"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("622202123456789"), std::string::npos) << errors;
    }
    bridge_.reset();
    CardNumberFixture::TearDown();
  }

  BridgeProcess& start(std::vector<std::string> args = {"--allow-origin", kTeller}) {
    bridge_ = std::make_unique<BridgeProcess>(log_.directory(), std::move(args));
    EXPECT_NE(bridge_->port(), 0) << bridge_->first_line() << bridge_->errors();
    return *bridge_;
  }
  std::uint16_t port() const { return bridge_->port(); }

  // A page of the teller origin, connected.
  std::unique_ptr<WsClient> page() {
    auto client = std::make_unique<WsClient>();
    EXPECT_TRUE(client->connect(port(), kTeller));
    return client;
  }
  // One request and its answer.
  static std::string call(WsClient& client, const std::string& request) {
    client.send(request);
    return client.receive().value_or("(no answer)");
  }

  std::unique_ptr<BridgeProcess> bridge_;
};

TEST_F(OrvaBridgeTest, AnswersAsTheControlGivesThem) {
  load("card_logs.json");
  start();
  auto p = page();
  EXPECT_EQ(call(*p, R"j({"id":1,"call":"NtGetBalance","args":["1","x"]})j"), R"j({"id":1,"result":0})j");
  EXPECT_EQ(call(*p, R"j({"id":"two","get":"sBalance"})j"), R"j({"id":"two","result":"123"})j");
  EXPECT_EQ(call(*p, R"j({"id":3,"put":"sBalance","value":"9"})j"), R"j({"id":3,"result":null})j")
      << "a put is accepted and ignored";
  EXPECT_EQ(call(*p, R"j({"id":4,"get":"sbalance"})j"), R"j({"id":4,"result":"123"})j");
  EXPECT_EQ(call(*p, R"j({"id":5,"call":"NtGetAppStatus","args":[1,"1",9600,"ABC"]})j"),
            R"j({"id":5,"result":0})j")
      << "numbers travel as their decimal texts";
  EXPECT_EQ(call(*p, R"j({"id":6,"call":"NtAbortReadCard","args":[]})j"), R"j({"id":6,"result":null})j");
  // GBK texts of the load log arrive byte for byte: 银 is D2 F8.
  const std::string qc = call(*p, R"j({"id":7,"call":"NTGetQcDetail","args":[1,"","1","9600",""]})j");
  EXPECT_EQ(qc, R"j({"id":7,"result":")j" +
                    as_json_chars("0|02049S006250105U006093000V0040156W004" + gbk_bytes("银行网点") +
                                  "X00500003S006250106U006174501V0040156W008ATM 0001X00500004|1") +
                    R"j("})j");
  EXPECT_NE(qc.find("\xC3\x92\xC3\xB8"), std::string::npos);
}

TEST_F(OrvaBridgeTest, CardInformationWithItsExactText) {
  load("pboc_debit.json");
  start();
  auto p = page();
  EXPECT_EQ(call(*p, R"j({"id":1,"call":"NTgetICCardInfo","args":[1,"AIJ","","1","9600",""]})j"),
            R"j({"id":1,"result":"0|A0196228480123456789012I006251231J003001|0"})j");
  EXPECT_EQ(call(*p, R"j({"id":2,"call":"NBNTgetICCardInfo","args":[1,"AIJ","","1","9600",""]})j"),
            R"j({"id":2,"result":"0|A0196228480123456789012I006251231J003001|0|3B6C00004F5256412050424F43203230"})j");
}

// What a page sends wrong is answered with a structured error, and nothing
// of it reaches the control (the reader sees no byte).
TEST_F(OrvaBridgeTest, MalformedRequestsNeverReachTheControl) {
  start();
  auto p = page();
  clear_traffic();
  const std::string long_text(1024, '7');
  std::string many_args = "[";
  for (int i = 0; i < 17; ++i) many_args += i == 0 ? "\"1\"" : ",\"1\"";
  many_args += "]";
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"{bad", R"j({"error":{"code":"malformed","message":"the message is not JSON"},"id":null})j"},
      {"[1,2]", R"j({"error":{"code":"malformed","message":"a request is a JSON object"},"id":null})j"},
      {R"j({"call":"NtAbortReadCard"})j",
       R"j({"error":{"code":"malformed","message":"a request needs an id: a whole number or a text of 1 to 64 characters"},"id":null})j"},
      {R"j({"id":true,"call":"NtAbortReadCard"})j",
       R"j({"error":{"code":"malformed","message":"a request needs an id: a whole number or a text of 1 to 64 characters"},"id":null})j"},
      {R"j({"id":1})j", R"j({"error":{"code":"malformed","message":"a request needs call, get or put"},"id":1})j"},
      {R"j({"id":2,"call":"NtAbortReadCard","get":"sBalance"})j",
       R"j({"error":{"code":"malformed","message":"a request has one of call, get and put"},"id":2})j"},
      {R"j({"id":3,"call":"Nt Abort"})j",
       R"j({"error":{"code":"malformed","message":"call must name a member (letters, digits, _; at most 64)"},"id":3})j"},
      {R"j({"id":4,"call":"NtAbortReadCard","args":"x"})j",
       R"j({"error":{"code":"malformed","message":"args must be an array"},"id":4})j"},
      {R"j({"id":5,"call":"NtAbortReadCard","extra":1})j",
       R"j({"error":{"code":"malformed","message":"unknown field \"extra\""},"id":5})j"},
      {R"j({"id":6,"get":"sBalance","args":[]})j",
       R"j({"error":{"code":"malformed","message":"a get has no args and no value"},"id":6})j"},
      {R"j({"id":7,"put":"sBalance"})j", R"j({"error":{"code":"malformed","message":"a put needs a value"},"id":7})j"},
      {R"j({"id":8,"call":"NtGetBalance","args":["1",true]})j",
       R"j({"error":{"code":"bad_argument","message":"argument 2 must be a text or a whole number"},"id":8})j"},
      {R"j({"id":9,"call":"NtGetBalance","args":["1",1.5]})j",
       R"j({"error":{"code":"bad_argument","message":"argument 2 must be a text or a whole number"},"id":9})j"},
      {"{\"id\":10,\"call\":\"NtGetBalance\",\"args\":[\"1\",\"\xE4\xB8\xAD\"]}",
       R"j({"error":{"code":"bad_argument","message":"argument 2 holds a character above U+00FF (texts travel as 8-bit bytes)"},"id":10})j"},
      {R"j({"id":11,"call":"NTARPCICScript","args":[1,"",")j" + long_text + R"j(",0,"1","9600","",""]})j",
       R"j({"error":{"code":"bad_argument","message":"argument 3 is longer than 1023 characters"},"id":11})j"},
      {R"j({"id":12,"call":"NtGetBalance","args":)j" + many_args + "}",
       R"j({"error":{"code":"bad_argument_count","message":"at most 16 arguments"},"id":12})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*p, c.request), c.answer) << c.request;
  p->send_binary(R"j({"id":13,"call":"NtAbortReadCard"})j");
  EXPECT_EQ(p->receive().value_or(""),
            R"j({"error":{"code":"malformed","message":"requests are JSON text messages"},"id":null})j");
  EXPECT_TRUE(sent_to_reader(1).empty()) << "the reader saw bytes";
  // The connection still serves.
  EXPECT_EQ(call(*p, R"j({"id":14,"get":"sBalance"})j"), R"j({"id":14,"result":""})j");
}

TEST_F(OrvaBridgeTest, TheControlsRefusalsAsStructuredErrors) {
  start();
  auto p = page();
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {R"j({"id":1,"call":"NoSuchMethod"})j",
       R"j({"error":{"code":"unknown_method","message":"NoSuchMethod: 0x80020006 DISP_E_UNKNOWNNAME (unknown name)"},"id":1})j"},
      {R"j({"id":2,"get":"sNoSuchProperty"})j",
       R"j({"error":{"code":"unknown_property","message":"sNoSuchProperty: 0x80020006 DISP_E_UNKNOWNNAME (unknown name)"},"id":2})j"},
      {R"j({"id":3,"get":"NtGetBalance"})j",
       R"j({"error":{"code":"unknown_property","message":"NtGetBalance: 0x80020003 DISP_E_MEMBERNOTFOUND (member not found)"},"id":3})j"},
      {R"j({"id":4,"call":"NtGetBalance","args":["1"]})j",
       R"j({"error":{"code":"bad_argument_count","message":"NtGetBalance: 0x8002000E DISP_E_BADPARAMCOUNT (wrong number of arguments)"},"id":4})j"},
      {R"j({"id":5,"call":"NTgetICCardInfo","args":["x","AIJ","","1","9600",""]})j",
       R"j({"error":{"code":"bad_argument","message":"NTgetICCardInfo: 0x80020005 DISP_E_TYPEMISMATCH (type mismatch), argument 1"},"id":5})j"},
      {R"j({"id":6,"call":"AboutBox"})j",
       R"j({"error":{"code":"not_allowed","message":"AboutBox: the bridge has no screen to show the about box on"},"id":6})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(*p, c.request), c.answer) << c.request;
}

TEST_F(OrvaBridgeTest, OversizedMessages) {
  start();
  auto p = page();
  // Over the request limit: answered, and the connection goes on.
  std::string big = R"j({"id":1,"get":"sBalance","pad":")j";
  big += std::string(16 * 1024 - big.size() - 1, 'x') + "\"}";
  ASSERT_EQ(big.size(), 16u * 1024 + 1);
  EXPECT_EQ(call(*p, big),
            R"j({"error":{"code":"too_large","message":"a message may hold at most 16384 bytes"},"id":null})j");
  EXPECT_EQ(call(*p, R"j({"id":2,"get":"sBalance"})j"), R"j({"id":2,"result":""})j");
  // Over the frame limit: not read at all; the connection is closed as
  // "message too big".
  p->send(std::string(64 * 1024 + 1, ' '));
  EXPECT_FALSE(p->receive().has_value());
  EXPECT_TRUE(p->closed());
  EXPECT_EQ(p->close_code(), 1009);
  // Another page is served as before.
  auto q = page();
  EXPECT_EQ(call(*q, R"j({"id":3,"get":"sBalance"})j"), R"j({"id":3,"result":""})j");
}

// One page waits for a swipe. Its own calls run inside the wait (a second
// card-number call meets the busy flag, the property reads what it holds),
// a call that would share the link is not allowed, and another page is
// refused as busy at once; once the wait ends, the other page is served.
TEST_F(OrvaBridgeTest, TwoPagesWhileOneWaits) {
  load("pboc_debit.json");
  present("swipe@1800");
  start();
  auto a = page();
  auto b = page();
  a->send(R"j({"id":1,"call":"NtGetCardNumber","args":["","1","","5"]})j");
  ASSERT_TRUE(wait_until([&] { return reached_reader(sim(), hex::bytes("1B 46 5D 1B 6A")); }, 10000))
      << "the stripe read command";
  // An error answer: its code, and some message.
  const auto error = [](const char* code, int id) {
    return std::regex(std::string(R"j(\{"error":\{"code":")j") + code + R"j(","message":"[^"]+"\},"id":)j" +
                      std::to_string(id) + "\\}");
  };
  std::string answer;
  long long ms = elapsed_ms([&] { answer = call(*b, R"j({"id":1,"get":"sCardNumber"})j"); });
  EXPECT_TRUE(std::regex_match(answer, error("busy", 1))) << answer;
  EXPECT_LT(ms, 500) << "refused at once";
  EXPECT_EQ(call(*a, R"j({"id":2,"call":"NtGGetCardNumber","args":["1","1","","5"]})j"), R"j({"id":2,"result":1})j");
  answer = call(*a, R"j({"id":3,"call":"NtGetBalance","args":["1",""]})j");
  EXPECT_TRUE(std::regex_match(answer, error("not_allowed", 3))) << answer;
  EXPECT_EQ(call(*a, R"j({"id":4,"get":"sCardNumber"})j"), R"j({"id":4,"result":""})j");
  EXPECT_EQ(a->receive().value_or(""), R"j({"id":1,"result":0})j");
  const std::string number = "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1;
  EXPECT_EQ(call(*b, R"j({"id":2,"get":"sCardNumber"})j"), R"j({"id":2,"result":")j" + number + R"j("})j");
  const std::string w = wire_once("");
  EXPECT_EQ(w.find("1B465D"), w.rfind("1B465D")) << "one stripe read: " << w;
}

// The page's abort button: NtAbortReadCard runs inside the wait, which ends
// with the cancel result long before any time-out (0: no end but the abort).
TEST_F(OrvaBridgeTest, AbortFromThePageEndsTheWait) {
  load("card_number.json");
  present("none");
  start();
  auto p = page();
  p->send(R"j({"id":1,"call":"NtGetCardNumber","args":["0","1","","0"]})j");
  ASSERT_TRUE(wait_until([&] { return reached_reader(sim(), hex::bytes("1B 46 5D 1B 6A")); }, 10000))
      << "the stripe read command";
  const long long ms = elapsed_ms([&] {
    EXPECT_EQ(call(*p, R"j({"id":2,"call":"NtAbortReadCard"})j"), R"j({"id":2,"result":null})j");
    EXPECT_EQ(p->receive(3000).value_or(""), R"j({"id":1,"result":1})j");
  });
  EXPECT_LT(ms, 1500);
  const std::string w = wire_once("");
  EXPECT_TRUE(w.ends_with("1B465D 1B6A 1B30 1B2542 1B2541")) << w;
}

// A page that goes away while its call waits: the wait is aborted (the Break
// goes out and the link is closed) and the next page is served at once.
TEST_F(OrvaBridgeTest, DroppedConnectionAbortsItsWait) {
  load("card_number.json");
  present("none");
  start();
  auto a = page();
  a->send(R"j({"id":1,"call":"NtGetCardNumber","args":["0","1","","0"]})j");
  ASSERT_TRUE(wait_until([&] { return reached_reader(sim(), hex::bytes("1B 46 5D 1B 6A")); }, 10000))
      << "the stripe read command";
  clear_traffic();
  a->drop();
  const std::string w = wire_once("1B30 1B2542 1B2541");
  EXPECT_EQ(w, "1B30 1B2542 1B2541") << "the Break, then nothing";
  auto b = page();
  const long long ms = elapsed_ms(
      [&] { EXPECT_EQ(call(*b, R"j({"id":1,"get":"sCardNumber"})j"), R"j({"id":1,"result":""})j"); });
  EXPECT_LT(ms, 500) << "not busy any more";
  EXPECT_TRUE(log_.has("DEBUG: [MagRecvCom]cancelFlg=true"));
}

TEST_F(OrvaBridgeTest, OriginsHostsAndConnections) {
  start({"--allow-origin", kTeller, "--allow-origin", "http://localhost:8080", "--max-connections", "2"});
  EXPECT_EQ(upgrade_status(port(), ""), 403);
  EXPECT_EQ(upgrade_status(port(), "https://attacker.example"), 403);
  EXPECT_EQ(upgrade_status(port(), "https://teller.example.bank.attacker.example"), 403);
  EXPECT_EQ(upgrade_status(port(), "null"), 403);
  WsClient listed;
  EXPECT_TRUE(listed.connect(port(), "HTTP://LOCALHOST:8080")) << "scheme and host in any case";

  const auto health = http_request(port(), http::verb::get, "/health", {{"Origin", kTeller}});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.headers["Access-Control-Allow-Origin"], kTeller);
  EXPECT_EQ(health.headers["Vary"], "Origin");
  EXPECT_EQ(health.headers.count("Access-Control-Allow-Credentials"), 0u);
  EXPECT_EQ(health.body, R"j({"control":{"created":true,"progid":"JQWKRDSORVA.JQWKRDSORVACtrl.1"},)j"
                         R"j("reader":{"ports":[{"device":")j" + sim().slave_path() +
                             R"j(","name":"COM1","port":1,"present":true,"set_by":"ORVA_COM1"}],)j"
                             R"j("rule":"COM<N> is ORVA_COM<N> when set, else the port map (~/.config/orva/ports.conf, then /etc/orva/ports.conf), else /dev/ttyS<N-1>"},)j"
                             R"j("service":"orva-bridge","version":"1.0.0"})j");
  for (const char* origin : {"https://attacker.example", ""}) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (*origin != '\0') headers.emplace_back("Origin", origin);
    const auto refused = http_request(port(), http::verb::get, "/health", headers);
    EXPECT_EQ(refused.status, 403) << origin;
    EXPECT_EQ(refused.headers.count("Access-Control-Allow-Origin"), 0u) << origin;
  }

  // The preflight of a public page: only the listed origin, only GET, and
  // the private-network permission it asks for.
  const auto preflight = http_request(port(), http::verb::options, "/health",
                                      {{"Origin", kTeller},
                                       {"Access-Control-Request-Method", "GET"},
                                       {"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Origin"], kTeller);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Methods"], "GET");
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Private-Network"], "true");
  const auto refused_preflight = http_request(
      port(), http::verb::options, "/health",
      {{"Origin", "https://attacker.example"}, {"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(refused_preflight.status, 403);
  EXPECT_EQ(refused_preflight.headers.count("Access-Control-Allow-Private-Network"), 0u);

  // A name that only resolves to loopback (DNS rebinding) is not served.
  const auto rebound = http_request(port(), http::verb::get, "/health", {{"Origin", kTeller}},
                                    "attacker.example:" + std::to_string(port()));
  EXPECT_EQ(rebound.status, 421);
  EXPECT_EQ(http_request(port(), http::verb::get, "/health", {{"Origin", kTeller}},
                         "[::1]:" + std::to_string(port())).status, 200);

  // The demo page belongs to the bridge's own origin, which is not listed.
  EXPECT_EQ(http_request(port(), http::verb::get, "/demo", {}).status, 403);
  const auto module = http_request(port(), http::verb::get, "/orva-control.js", {{"Origin", kTeller}});
  EXPECT_EQ(module.status, 200);
  EXPECT_EQ(module.headers["Content-Type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(module.headers["Access-Control-Allow-Origin"], kTeller);

  // Two connections at most: a third is refused until one closes.
  WsClient second;
  EXPECT_TRUE(second.connect(port(), kTeller));
  EXPECT_EQ(upgrade_status(port(), kTeller), 503);
  second.drop();
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    WsClient again;
    served = again.connect(port(), kTeller);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served) << "the closed connection's place is free again";
}

// The demo page and the module, fetched by a navigation (no Origin), are
// served for the bridge's own origin when it is listed, and only for it.
TEST_F(OrvaBridgeTest, DemoPageForItsOwnOrigin) {
  std::uint16_t free = 0;
  {
    net::io_context ioc;
    tcp::acceptor probe(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    free = probe.local_endpoint().port();
  }
  const std::string own = "http://127.0.0.1:" + std::to_string(free);
  start({"--port", std::to_string(free), "--allow-origin", own});
  ASSERT_EQ(port(), free);
  EXPECT_EQ(bridge_->read_line(2000), "demo page: " + own + "/demo");
  const auto demo = http_request(port(), http::verb::get, "/demo", {});
  EXPECT_EQ(demo.status, 200);
  EXPECT_EQ(demo.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(demo.headers["Content-Security-Policy"].find("connect-src 'self'"), std::string::npos);
  EXPECT_NE(demo.body.find("orva-control.js"), std::string::npos);
  EXPECT_EQ(http_request(port(), http::verb::get, "/orva-control.js", {}).status, 200);
  // The same page under the name localhost is another origin, not listed.
  EXPECT_EQ(http_request(port(), http::verb::get, "/demo", {}, "localhost:" + std::to_string(free)).status, 403);
  EXPECT_EQ(http_request(port(), http::verb::get, "/nothing", {}).status, 404);
  EXPECT_EQ(http_request(port(), http::verb::post, "/demo", {}).status, 405);
}

// Without the control registered the bridge still runs: /health says so and
// calls are answered no_control.
TEST_F(OrvaBridgeTest, WithoutARegisteredControl) {
  const std::string registry = ::getenv("ORVA_REGISTRY_DIR");
  const auto empty = log_.directory() / "empty-registry";
  std::filesystem::create_directories(empty);
  ::setenv("ORVA_REGISTRY_DIR", empty.c_str(), 1);
  start();
  ::setenv("ORVA_REGISTRY_DIR", registry.c_str(), 1);
  auto p = page();
  EXPECT_EQ(call(*p, R"j({"id":1,"get":"sBalance"})j"),
            R"j({"error":{"code":"no_control","message":"the bridge could not create the control; see its log"},"id":1})j");
  const auto health = http_request(port(), http::verb::get, "/health", {{"Origin", kTeller}});
  EXPECT_NE(health.body.find(R"j("control":{"created":false,)j"), std::string::npos) << health.body;
  EXPECT_NE(bridge_->errors().find("the control was not created: the ProgID JQWKRDSORVA.JQWKRDSORVACtrl.1 "
                                   "is not registered"),
            std::string::npos)
      << bridge_->errors();
}

TEST_F(OrvaBridgeTest, SettingsFileAndItsErrors) {
  const auto file = log_.directory() / "bridge.conf";
  std::ofstream(file) << "# teller pages\nallow-origin = " << kTeller << "\nmax-connections = 1\n";
  start({"--config", file.string()});
  WsClient first;
  EXPECT_TRUE(first.connect(port(), kTeller));
  EXPECT_EQ(upgrade_status(port(), kTeller), 503);
  bridge_.reset();

  std::ofstream(file) << "allow-origin = *\n";
  BridgeProcess wildcard(log_.directory(), {"--config", file.string()});
  EXPECT_EQ(wildcard.port(), 0);
  EXPECT_EQ(wildcard.stop(), 2);
  EXPECT_NE(wildcard.errors().find(file.string() + ":1: not an origin"), std::string::npos)
      << wildcard.errors();
  BridgeProcess null_origin(log_.directory(), {"--allow-origin", "null"});
  EXPECT_EQ(null_origin.stop(), 2);
}

}  // namespace
}  // namespace orva::test
