#include "control/shell/stripe_methods.h"

#include <string>

#include "common/gbk.h"
#include "control/diag/log.h"
#include "control/diag/log_mask.h"
#include "control/link/magstripe.h"
#include "control/operations/stripe_sessions.h"
#include "control/shell/method_frame.h"
#include "control/shell/shell_state.h"

namespace orva::control {
namespace {

// Link settings of a stripe method, in the order of its first arguments.
struct StripeCall {
  std::int32_t mode;
  std::int32_t port;
  std::int32_t baud;
  std::int32_t timeout;
};

StripeCall stripe_call(const MethodArgs& args) {
  return StripeCall{decimal_value(copy_argument(args.text(0), kMaxNumberText)),
                    decimal_value(copy_argument(args.text(1), kMaxShortPortText)),
                    decimal_value(copy_argument(args.text(3), kMaxNumberText)),
                    decimal_value(copy_argument(args.text(4), kMaxNumberText))};
}

std::int16_t i2(int value) { return static_cast<std::int16_t>(value); }

}  // namespace

MethodAnswer NtReadCard(const MethodArgs& args) {
  const MethodTimer timer;
  const StripeCall call = stripe_call(args);
  std::string track1, track2, track3;
  const int rc =
      MAG_ReadMagCard(call.port, call.baud, call.mode, call.timeout, track1, track2, track3);
  if (rc < 0) return i2(rc);
  // A read the abort ended has no tracks to report, and a page that takes
  // every result that is not negative as a success must not find the
  // previous card's tracks either.
  if (rc == kStripeCancelled) {
    shell_state().sTrData = format_track_text("", "", "");
    return i2(rc);
  }
  shell_state().sTrData = format_track_text(track1, track2, track3);
  timer.write_timing_line("NtReadCard");
  return i2(0);
}

MethodAnswer NtWriteCard(const MethodArgs& args) {
  static const std::string kColon = gbk::from_utf8(u8"：");
  const MethodTimer timer;
  const StripeCall call = stripe_call(args);
  const std::string track1 = copy_argument(args.text(5), kMaxTrackArgText);
  const std::string track2 = copy_argument(args.text(6), kMaxTrackArgText);
  const std::string track3 = copy_argument(args.text(7), kMaxTrackArgText);
  WriteLog('D', "Trk1Datatmp%s[%s]", kColon.c_str(), mask::track_text(track1).c_str());
  WriteLog('D', "Trk2Datatmp[%s]", mask::track_text(track2).c_str());
  WriteLog('D', "Trk3Datatmp%s[%s]", kColon.c_str(), mask::track_text(track3).c_str());
  const int rc =
      MAG_WriteMagCard(call.port, call.baud, call.mode, call.timeout, track1, track2, track3);
  if (rc < 0 || rc == kStripeCancelled) return i2(rc);
  timer.write_timing_line("NtWriteCard");
  return i2(0);
}

}  // namespace orva::control
