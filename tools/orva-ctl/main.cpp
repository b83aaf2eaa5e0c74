// orva-ctl: a command-line container for the QXB_KRDS_ORVA control.
//
//   orva-ctl [OPTIONS] METHOD [ARG...]   one call; prints the answer
//   orva-ctl [OPTIONS] get NAME          reads a property
//   orva-ctl [OPTIONS] put NAME VALUE    writes a property
//   orva-ctl [OPTIONS] -                 calls from standard input, one a line
//   orva-ctl [OPTIONS] --list            the members of the dispatch interface
//   orva-ctl [--module PATH] register    runs the module's DllRegisterServer
//   orva-ctl [--module PATH] unregister  runs the module's DllUnregisterServer
//   orva-ctl [OPTIONS] about             the control's about text
//   orva-ctl explain CODE [MEMBER]       what a result code means (no control loaded)
//
// The control is created by its ProgID: the registry (see
// registry/registry.h) names its class id and module, and the
// module's class factory creates it,
// and every argument is handed over as text, as a script host would do it;
// the control converts texts to the declared types. An answer is printed on
// one line: a text exactly as returned, an integer in decimal, an empty line
// for a method that returns nothing.
//
// With "-", every line is one call, split as a shell would (quotes, "" for
// an empty argument); blank lines and lines starting with '#' are skipped.
// All calls run in one process on one control, so state carries from call to
// call as it does in a real container. A failed call prints
// "error: NAME: <code> <name> (<meaning>)" on its line, and the exit status
// is then 1.
//
// Exit status: 0 every call succeeded (also --help, --list, register,
// unregister and about); 1 a call or the (un)registration failed; 2 the
// command line could not be understood (no method, an unknown option, an
// option without its value) or the control could not be created (among
// others: its ProgID is not registered).
//
// Calls during a wait: standard input is read all the time, also while a
// call waits for the reader. A line that arrives while a call runs is run at
// once from inside that call's wait (the control's pump hook), the way a
// page's button handler runs while the control pumps the container's
// messages; its answer line is printed when it returns, so before the answer
// of the call it interrupted. That is how NtAbortReadCard stops a waiting
// call, e.g.
//   (echo 'NTgetICCardInfo 1 AIJ "" 1 9600 ""'; sleep 1; echo NtAbortReadCard) | orva-ctl -
// Lines that were already there when a call started (a file, or lines typed
// ahead) wait their turn and run one after the other. The control serves
// only the abort (and a busy answer of the card-number methods) during
// another method's wait: a second card method run that way shares the link
// with the waiting one.
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "tools/orva-ctl/command_line.h"
#include "platform/module_file.h"
#include "platform/host/library_dir.h"
#include "platform/host/standard_input.h"
#include "tools/container/call_queue.h"
#include "tools/container/control_client.h"

namespace {

using orva::container::CallOutcome;
using orva::container::ControlClient;

constexpr const char* kUsage =
    "usage: orva-ctl [--module PATH] [--progid PROGID] METHOD [ARG...]\n"
    "       orva-ctl [--module PATH] [--progid PROGID] get NAME | put NAME VALUE\n"
    "       orva-ctl [--module PATH] [--progid PROGID] -        (calls from stdin)\n"
    "       orva-ctl [--module PATH] [--progid PROGID] --list | about\n"
    "       orva-ctl [--module PATH] register | unregister\n"
    "       orva-ctl explain CODE [MEMBER] | explain --markdown | explain --list\n"
    "  The control is created by its ProgID through the registry: $ORVA_REGISTRY_DIR\n"
    "  when set, else $XDG_DATA_HOME/orva/registry (~/.local/share/orva/registry),\n"
    "  then /etc/orva/registry. register writes there (system-wide as root).\n"
    "  --module  register/unregister: the module to (un)register (default:\n"
    "            $ORVA_CONTROL_MODULE, else " ORVA_CONTROL_MODULE_FILE ".1 in the library\n"
    "            folder of orva-ctl's installation, else on the library path);\n"
    "            calls: load this module instead of the registered one\n"
    "            (also $ORVA_CONTROL_MODULE), for development\n"
    "  --progid  default " ORVA_PROGID_QXB_KRDS_ORVA "\n"
    "  about     prints the control's about text\n"
    "  explain   what a result code means, where it comes from, its usual cause\n"
    "            and what to check: every member that can return CODE, or only\n"
    "            MEMBER's (a method, export or operation). CODE is decimal, hex\n"
    "            (0x80020005) or an automation name (DISP_E_TYPEMISMATCH).\n"
    "            --markdown prints the whole table (docs/result-codes.md),\n"
    "            --list one line per code and member: CODE DELIVERABLE MEMBER\n"
    "  -         one call a line from standard input, one answer line each.\n"
    "            A line that arrives while a call waits for the reader runs at\n"
    "            once from inside that wait, as a page's handler runs while the\n"
    "            control pumps messages (this is how NtAbortReadCard stops a\n"
    "            waiting call); its answer line is printed when it returns,\n"
    "            before the waiting call's. Lines already there when a call\n"
    "            starts (a file, lines typed ahead) run one after the other.\n";

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Calls from standard input; lines that arrive while a call runs are run
// from inside its wait.
class StdinSession {
 public:
  explicit StdinSession(ControlClient& client) : client_(client) {}

  int run() {
    client_.set_pump(&StdinSession::pump_hook, this);
    std::thread reader([this] { read_lines(); });
    for (;;) {
      // Everything standard input already holds is queued before a call
      // starts, so that only what comes later counts as arriving during it.
      const std::optional<std::string> line = lines_.next(
          [](const Input& input, const auto& lines) { return input.eof || (input.caught_up && !lines.empty()); },
          [](Input&, const std::string&) { return false; });
      if (!line) break;
      run_line(*line);
    }
    reader.join();
    client_.set_pump(nullptr, nullptr);
    return failed_ ? 1 : 0;
  }

 private:
  // Under the queue's lock: whether standard input has been read up to what
  // it holds now, and its end.
  struct Input {
    bool caught_up = false;
    bool eof = false;
  };

  void read_lines() {
    std::array<char, 4096> chunk;
    std::string partial;
    for (;;) {
      if (!orva::platform::standard_input_ready(0)) {
        lines_.update([](Input& input, auto&) { input.caught_up = true; });
        orva::platform::standard_input_ready(-1);
        lines_.update([](Input& input, auto&) { input.caught_up = false; });
      }
      const std::size_t n = orva::platform::read_standard_input(chunk);
      if (n == 0) break;
      partial.append(chunk.data(), n);
      std::size_t start = 0;
      std::vector<std::string> complete;
      for (std::size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1) {
        complete.push_back(partial.substr(start, nl - start));
      }
      partial.erase(0, start);
      if (!complete.empty()) lines_.push(std::move(complete));
    }
    // A last line without its newline still counts.
    if (!partial.empty()) lines_.push({partial});
    lines_.update([](Input& input, auto&) {
      input.eof = true;
      input.caught_up = true;
    });
    client_.request_pump();
  }

  static bool skipped(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
  }

  // One line, on the main thread, at the top or from inside a waiting call;
  // its answer line as soon as it returns.
  void run_line(const std::string& line) {
    if (skipped(line)) return;
    std::vector<std::string> words;
    std::string error;
    if (!orva::ctl::split_words(line, words, error)) {
      failed_ = true;
      print_line("error: " + error);
      return;
    }
    lines_.begin_call();
    const CallOutcome outcome = client_.call(words);
    lines_.end_call();
    if (outcome.ok) {
      print_line(outcome.line());
    } else {
      failed_ = true;
      print_line("error: " + outcome.line());
    }
  }

  static void pump_hook(void* context) { static_cast<StdinSession*>(context)->pump(); }

  // A pass of a waiting call's loop: runs the first line that arrived during
  // a call.
  void pump() {
    std::vector<std::string> none;
    const std::optional<std::string> line = lines_.pass(
        [](const Input&, const std::string&, bool arrived_during_call) {
          return arrived_during_call ? Lines::Verdict::run : Lines::Verdict::wait;
        },
        none);
    if (line) run_line(*line);
  }

  using Lines = orva::container::CallQueue<std::string, Input>;

  ControlClient& client_;
  Lines lines_{[this] { client_.request_pump(); }};
  // Main thread only.
  bool failed_ = false;
};

// The module named by $ORVA_CONTROL_MODULE, or empty.
std::string module_from_environment() {
  const char* env = std::getenv("ORVA_CONTROL_MODULE");
  return env != nullptr ? env : "";
}

// The control module to register when none is named: $ORVA_CONTROL_MODULE,
// else its file under the soname (what a runtime installation has) in the
// library folder of the installation or build this program belongs to, else
// that name on the library path.
std::string default_module() {
  if (std::string env = module_from_environment(); !env.empty()) return env;
  const std::string soname = ORVA_CONTROL_MODULE_FILE ".1";
  static const char kInThisProgram = 0;
  const std::string self = orva::platform::module_file_path(&kInThisProgram);
  if (!self.empty()) {
    const auto found = orva::platform::find_library_beside(self, soname);
    if (!found.empty()) return found.string();
  }
  return soname;
}

// Exit status of a command line that cannot be understood; nothing is loaded
// or called then.
constexpr int kUsageError = 2;

int usage_error(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "orva-ctl: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// A one-shot call whose answer carries a negative result code (the answer
// itself, or its first '|'-separated field): the table's meaning of that
// code for this method goes to standard error, the answer stays as it was.
void explain_answer(const std::string& method, const CallOutcome& outcome) {
  std::optional<std::int32_t> code;
  std::string first;
  if (const auto* number = std::get_if<std::int32_t>(&outcome.value)) {
    code = *number;
    first = std::to_string(*number);
  } else if (const auto* answer = std::get_if<std::string>(&outcome.value)) {
    first = answer->substr(0, answer->find('|'));
    if (first.empty() || first[0] != '-') return;
    code = orva::result_codes::parse_code(first);
  }
  if (!code || *code >= 0) return;
  const auto* entry = orva::result_codes::find_one(*code, method);
  if (entry == nullptr) return;
  std::fprintf(stderr, "orva-ctl: %s: %s: %s (orva-ctl explain %s %s)\n", method.c_str(), first.c_str(),
               entry->meaning, first.c_str(), method.c_str());
}

// orva-ctl explain ...: answered from the table, without the control.
int explain(const std::vector<std::string>& words) {
  namespace rc = orva::result_codes;
  if (words.size() == 1 && words[0] == "--markdown") {
    std::fputs(rc::markdown().c_str(), stdout);
    return 0;
  }
  if (words.size() == 1 && words[0] == "--list") {
    for (const rc::Entry& entry : rc::all()) {
      std::string_view members = entry.members;
      while (!members.empty()) {
        const std::size_t space = members.find(' ');
        const std::string member(members.substr(0, space));
        std::printf("%s %s %s\n", rc::code_text(entry.code).c_str(), entry.deliverable, member.c_str());
        if (space == std::string_view::npos) break;
        members.remove_prefix(space + 1);
      }
    }
    return 0;
  }
  if (words.empty() || words.size() > 2) return usage_error("explain takes CODE and at most one MEMBER");
  const auto code = rc::parse_code(words[0]);
  if (!code) return usage_error("not a result code: " + words[0]);
  const std::string member = words.size() == 2 ? words[1] : "";
  const auto found = rc::find(*code, member);
  if (found.empty()) {
    std::fprintf(stderr, "orva-ctl: no entry for %s%s%s\n", words[0].c_str(),
                 member.empty() ? "" : " returned by ", member.c_str());
    return 1;
  }
  std::fputs(rc::explain(found).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module;  // --module; empty: see default_module and module_from_environment
  std::string progid = ORVA_PROGID_QXB_KRDS_ORVA;
  bool list = false;
  int i = 1;
  // Options come before the method; the method's arguments may then start
  // with '-' (a negative number) without being taken for options.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--module" || arg == "--progid") {
      if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
      (arg == "--module" ? module : progid) = argv[++i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      break;
    }
  }
  if (!list && i >= argc) return usage_error("");
  const std::string first = list ? "" : argv[i];
  if (first == "explain") return explain(std::vector<std::string>(argv + i + 1, argv + argc));
  if (first == "-" && i + 1 != argc) return usage_error("nothing may follow -");
  const bool registration = first == "register" || first == "unregister";
  if ((registration || first == "about") && i + 1 != argc) {
    return usage_error("nothing may follow " + first);
  }

  if (registration) {
    const auto outcome =
        orva::container::run_self_registration(module.empty() ? default_module() : module,
                                               first == "unregister");
    if (!outcome.ok) {
      std::fprintf(stderr, "orva-ctl: %s\n", outcome.text.c_str());
      return 1;
    }
    print_line(outcome.text);
    return 0;
  }

  ControlClient client;
  std::string error;
  if (!client.create(module.empty() ? module_from_environment() : module, progid, error)) {
    std::fprintf(stderr, "orva-ctl: %s\n", error.c_str());
    return 2;
  }
  if (list) {
    std::fputs(client.describe().c_str(), stdout);
    return 0;
  }
  if (first == "about") {
    const auto about = client.about_text();
    if (!about) {
      std::fputs("orva-ctl: the control gives no about text\n", stderr);
      return 1;
    }
    print_line(*about);
    return 0;
  }
  if (first == "-") {
    StdinSession session(client);
    return session.run();
  }
  const std::vector<std::string> words(argv + i, argv + argc);
  const CallOutcome outcome = client.call(words);
  if (!outcome.ok) {
    std::fprintf(stderr, "orva-ctl: %s\n", outcome.text.c_str());
    return 1;
  }
  print_line(outcome.line());
  if (words[0] != "get" && words[0] != "put") explain_answer(words[0], outcome);
  return 0;
}
