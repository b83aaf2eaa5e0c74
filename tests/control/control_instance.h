#pragma once
// Creates the control through its class object and class factory, the way a
// container does, and calls its members with text arguments, the way a
// script host does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "control/shell/linux/automation_objects.h"
#include "tests/support/when_ready.h"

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

// The outcome of one Invoke: its result code, and the answer as text (a
// text as it is, an integer in decimal, "" for no value).
struct Invoked {
  OrvaResult result = ORVA_S_OK;
  std::string answer;
};

// Invokes a member (flags: ORVA_DISPATCH_METHOD or ORVA_DISPATCH_PROPERTYGET)
// with every argument handed over as a text.
inline Invoked invoke_with_texts(OrvaDispatch* control, std::int32_t dispid, std::uint16_t flags,
                                 const std::vector<std::string>& texts) {
  std::vector<OrvaVariant> args(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    orva_variant_init(&args[i]);
    args[i].vt = ORVA_VT_BSTR;
    args[i].value.bstr = orva_bstr_alloc_len(texts[i].data(), static_cast<std::uint32_t>(texts[i].size()));
  }
  OrvaVariant result;
  orva_variant_init(&result);
  const OrvaDispParams params{args.data(), static_cast<std::uint32_t>(args.size())};
  Invoked out;
  out.result = control->vtbl->Invoke(control, dispid, flags, &params, &result, nullptr);
  for (auto& a : args) orva_variant_clear(&a);
  if (result.vt == ORVA_VT_BSTR) out.answer.assign(result.value.bstr, orva_bstr_len(result.value.bstr));
  if (result.vt == ORVA_VT_I2) out.answer = std::to_string(result.value.i2);
  if (result.vt == ORVA_VT_I4) out.answer = std::to_string(result.value.i4);
  orva_variant_clear(&result);
  return out;
}

// The pump hook and pump request of the control's host-hooks interface, as
// a container uses them, for a PumpedAction.
inline Pump host_hooks_pump(OrvaHostHooks* hooks) {
  auto installed = std::make_shared<std::function<void()>>();
  return {[hooks, installed](std::function<void()> hook) {
            if (!hook) {
              hooks->vtbl->SetPumpHook(hooks, nullptr, nullptr);
              *installed = {};
              return;
            }
            *installed = std::move(hook);
            hooks->vtbl->SetPumpHook(
                hooks, [](void* context) { (*static_cast<std::function<void()>*>(context))(); }, installed.get());
          },
          [hooks] { hooks->vtbl->RequestPump(hooks); }};
}

}  // namespace orva::test
