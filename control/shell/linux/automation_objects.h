#pragma once
// The control's automation objects: the class factory of the control class
// and the control itself (its dispatch interface and the host hooks). The
// module's exported entry points forward to the two functions below.
#include "control/include/orva_automation.h"

namespace orva::control {

// DllGetClassObject: the factory of the control class.
OrvaResult get_class_object(const OrvaGuid* clsid, const OrvaGuid* iid, void** out);

// DllCanUnloadNow: ORVA_S_OK when no object is alive and no lock is held.
OrvaResult can_unload_now();

}  // namespace orva::control
