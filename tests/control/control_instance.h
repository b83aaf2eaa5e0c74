#pragma once
// Creates the control through its class object and class factory, the way a
// container does.
#include "control/include/orva_automation.h"
#include "control/shell/automation_objects.h"

namespace orva::test {

inline OrvaResult create_control(OrvaDispatch** control) {
  void* out = nullptr;
  OrvaResult rc = control::get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IClassFactory, &out);
  if (rc != ORVA_S_OK) return rc;
  auto* factory = static_cast<OrvaClassFactory*>(out);
  rc = factory->vtbl->CreateInstance(factory, nullptr, &ORVA_IID_IDispatch, &out);
  factory->vtbl->Release(factory);
  if (rc == ORVA_S_OK) *control = static_cast<OrvaDispatch*>(out);
  return rc;
}

}  // namespace orva::test
