#include "platform/host/automation_object.h"

#include <windows.h>
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/host/win32/wide_text.h"

namespace orva::platform {
namespace {

constexpr UINT kPumpMessage = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"OrvaAutomationPump";

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return code;
}

// Zeroes a BSTR's characters (an argument may be a PIN) and frees it.
void wipe_and_free(BSTR text) {
  if (text == nullptr) return;
  SecureZeroMemory(text, SysStringByteLen(text));
  SysFreeString(text);
}

}  // namespace

struct AutomationObject::State {
  bool com_entered = false;
  HWND window = nullptr;
  IDispatch* object = nullptr;
  std::atomic<PumpFn> pump{nullptr};
  std::atomic<void*> context{nullptr};
  // A pump message is posted and not yet handled: at most one waits.
  std::atomic<bool> posted{false};

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kPumpMessage) {
      auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (state != nullptr) {
        state->posted.store(false);
        if (const PumpFn fn = state->pump.load()) fn(state->context.load());
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

AutomationObject::AutomationObject() : state_(std::make_unique<State>()) {}

AutomationObject::~AutomationObject() { release(); }

bool AutomationObject::create(const std::string& progid, std::string& error) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(init)) {
    error = "CoInitializeEx: " + hresult_text(init);
    return false;
  }
  state_->com_entered = true;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &State::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // fails harmlessly when already registered
  state_->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
  if (state_->window == nullptr) {
    error = "cannot make the message window (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  SetWindowLongPtrW(state_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));

  CLSID clsid{};
  const std::wstring wide = to_wide(progid, CP_UTF8);
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) {
    error = "the ProgID " + progid + " is not registered (" + hresult_text(hr) +
            "; regsvr32 QXB_KRDS_ORVA.ocx registers the control)";
    return false;
  }
  void* out = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &out);
  if (FAILED(hr)) {
    error = "CoCreateInstance " + progid + ": " + hresult_text(hr);
    return false;
  }
  state_->object = static_cast<IDispatch*>(out);
  return true;
}

AutomationAnswer AutomationObject::invoke(AutomationCall kind, const std::string& name,
                                          const std::vector<std::string>& args) {
  AutomationAnswer answer;
  if (state_->object == nullptr) {
    answer.result = E_FAIL;
    answer.text = "no object";
    return answer;
  }
  std::wstring wide_name = to_wide(name, CP_UTF8);
  LPOLESTR names[] = {wide_name.data()};
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = state_->object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
  if (FAILED(hr)) {
    answer.result = hr;
    answer.text = name + ": " + hresult_text(hr);
    return answer;
  }

  // Arguments go in reverse order.
  std::vector<VARIANTARG> values(args.size());
  bool out_of_memory = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    VARIANTARG& v = values[args.size() - 1 - i];
    VariantInit(&v);
    const std::wstring wide = to_wide(args[i], CP_ACP);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    out_of_memory = out_of_memory || v.bstrVal == nullptr;
  }
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()), 0};
  WORD flags = DISPATCH_METHOD;
  if (kind == AutomationCall::get) flags = DISPATCH_PROPERTYGET;
  if (kind == AutomationCall::put) {
    flags = DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  UINT arg_err = 0;
  hr = out_of_memory ? E_OUTOFMEMORY
                     : state_->object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                              kind == AutomationCall::put ? nullptr : &result, nullptr,
                                              &arg_err);
  for (VARIANTARG& v : values) {
    if (v.vt == VT_BSTR) wipe_and_free(v.bstrVal);
  }
  if (FAILED(hr)) {
    answer.result = hr;
    // Windows counts the argument from the last one.
    answer.arg_err = args.empty() ? 0 : static_cast<std::uint32_t>(args.size() - 1 - std::min<std::size_t>(arg_err, args.size() - 1));
    answer.text = name + ": " + hresult_text(hr);
    VariantClear(&result);
    return answer;
  }
  answer.ok = true;
  answer.type = result.vt;
  switch (result.vt) {
    case VT_BSTR:
      answer.text = to_narrow(result.bstrVal, SysStringLen(result.bstrVal), CP_ACP);
      break;
    case VT_I2:
      answer.number = result.iVal;
      break;
    case VT_I4:
      answer.number = static_cast<std::int32_t>(result.lVal);
      break;
    default:
      answer.type = VT_EMPTY;
      break;
  }
  VariantClear(&result);
  return answer;
}

void AutomationObject::set_pump(PumpFn pump, void* context) {
  state_->context.store(context);
  state_->pump.store(pump);
}

void AutomationObject::request_pump() {
  if (state_->window == nullptr) return;
  if (state_->posted.exchange(true)) return;
  if (!PostMessageW(state_->window, kPumpMessage, 0, 0)) state_->posted.store(false);
}

void AutomationObject::release() {
  if (!state_) return;
  state_->pump.store(nullptr);
  if (state_->object != nullptr) {
    state_->object->Release();
    state_->object = nullptr;
  }
  if (state_->window != nullptr) {
    DestroyWindow(state_->window);
    state_->window = nullptr;
  }
  if (state_->com_entered) {
    CoUninitialize();
    state_->com_entered = false;
  }
}

}  // namespace orva::platform
