#pragma once
// The card-information methods of the dispatch interface.
#include "control/shell/method_call.h"

namespace orva::control {

// NTgetICCardInfo(Icflag I2, TagList, AIDList, Port, Brate, ExtNo) -> text
// "%d|%s|%d": the result code of IC_GetInfo, the tag-list answer, and 0.
MethodAnswer NTgetICCardInfo(const MethodArgs& args);

// NBNTgetICCardInfo(the same) -> text "%d|%s|%d|%s": the three fields of
// NTgetICCardInfo, then the answer-to-reset text.
MethodAnswer NBNTgetICCardInfo(const MethodArgs& args);

}  // namespace orva::control
