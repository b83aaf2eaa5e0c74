// A small container for QXB_KRDS_ORVA.ocx under Wine: creates the control by
// its ProgID, as a page or an application does, and checks what a container
// relies on besides the methods' answers:
//   - the type library describes exactly the method table;
//   - a method that waits for the reader keeps the thread's messages
//     flowing: a window timer runs NtAbortReadCard during the wait, which
//     ends at once;
//   - the control drawn into a 100 x 50 bitmap is white with an ellipse
//     touching its four sides;
//   - the copies of a PIN the control makes while converting the arguments
//     are zeroed before they are freed;
//   - persistence stores the version 0x10000 only; the property page
//     "General" and the about box (dialog 1, shown modally); the version
//     resource, string resources and toolbox bitmap.
// Usage: control_container PORT (the port of a reader where nothing is
// presented). Prints one line per check; the exit code is the number of
// failed checks.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control/shell/dispatch_interface.h"
#include "control/shell/win32/com_identities.h"
#include "control/shell/win32/resource_ids.h"

namespace {

using namespace orva::control;
using namespace orva::control::com;

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::string narrow(const wchar_t* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
  return out;
}

VARIANT text(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(s);
  return v;
}

// Calls a member by name with the arguments in their declared order.
HRESULT call(IDispatch* control, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
             WORD flags = DISPATCH_METHOD) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                       static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  UINT arg_err = 0;
  hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, &arg_err);
  for (auto& a : args) VariantClear(&a);
  return hr;
}

// --- The type library against the method table --------------------------------

VARTYPE vt_of(OrvaVarType t) {
  switch (t) {
    case ORVA_VT_I2: return VT_I2;
    case ORVA_VT_I4: return VT_I4;
    case ORVA_VT_BSTR: return VT_BSTR;
    default: return VT_VOID;
  }
}

void check_type_library(IDispatch* control) {
  ITypeInfo* info = nullptr;
  HRESULT hr = control->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
  check(SUCCEEDED(hr) && info != nullptr, "GetTypeInfo gives the dispatch interface's description");
  if (info == nullptr) return;
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  check(attr->typekind == TKIND_DISPATCH && IsEqualGUID(attr->guid, kDispatchIid),
        "the description is the dispatch interface _DQXB_KRDS_ORVA");
  const UINT vars = attr->cVars;
  const UINT funcs = attr->cFuncs;
  info->ReleaseTypeAttr(attr);

  int mismatches = 0;
  std::size_t properties = 0;
  std::size_t methods = 0;
  for (const OrvaMemberDesc& member : dispatch_members()) {
    std::string problem;
    if (member.kind == ORVA_MEMBER_PROPERTY) {
      ++properties;
      bool found = false;
      for (UINT i = 0; i < vars && !found; ++i) {
        VARDESC* var = nullptr;
        if (FAILED(info->GetVarDesc(i, &var))) continue;
        if (var->memid == member.dispid) {
          found = true;
          BSTR name = nullptr;
          info->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr);
          if (narrow(name) != member.name) problem = "name " + narrow(name);
          if (var->elemdescVar.tdesc.vt != VT_BSTR) problem += " type";
          SysFreeString(name);
        }
        info->ReleaseVarDesc(var);
      }
      if (!found) problem = "missing";
    } else {
      ++methods;
      bool found = false;
      for (UINT i = 0; i < funcs && !found; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) continue;
        if (func->memid == member.dispid) {
          found = true;
          BSTR names[16] = {};
          UINT count = 0;
          info->GetNames(func->memid, names, 16, &count);
          if (narrow(names[0]) != member.name) problem = "name " + narrow(names[0]);
          if (func->elemdescFunc.tdesc.vt != vt_of(member.result_type)) problem += " result type";
          if (static_cast<std::uint32_t>(func->cParams) != member.param_count || count != member.param_count + 1) {
            problem += " parameter count";
          } else {
            for (std::uint32_t p = 0; p < member.param_count; ++p) {
              if (func->lprgelemdescParam[p].tdesc.vt != vt_of(member.param_types[p])) problem += " type of " + std::string(member.param_names[p]);
              if (narrow(names[p + 1]) != member.param_names[p]) problem += " name " + narrow(names[p + 1]);
            }
          }
          for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
        }
        info->ReleaseFuncDesc(func);
      }
      if (!found) problem = "missing";
    }
    if (!problem.empty()) {
      ++mismatches;
      std::printf("  %s (%d): %s\n", member.name, static_cast<int>(member.dispid), problem.c_str());
    }
  }
  check(mismatches == 0 && vars == properties && funcs == methods,
        "the type library holds the table's " + std::to_string(properties) + " properties and " +
            std::to_string(methods) + " methods with their ids, names and types (library: " +
            std::to_string(vars) + " and " + std::to_string(funcs) + ")");

  ITypeLib* library = nullptr;
  UINT index = 0;
  if (SUCCEEDED(info->GetContainingTypeLib(&library, &index))) {
    TLIBATTR* lib = nullptr;
    library->GetLibAttr(&lib);
    BSTR name = nullptr;
    library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    check(IsEqualGUID(lib->guid, kLibId) && lib->wMajorVerNum == 1 && lib->wMinorVerNum == 0 &&
              lib->lcid == 0x409 && narrow(name) == "QXB_KRDS_ORVALib",
          "type library QXB_KRDS_ORVALib 1.0, locale 0x409");
    SysFreeString(name);
    library->ReleaseTLibAttr(lib);
    library->Release();
  } else {
    check(false, "type library QXB_KRDS_ORVALib 1.0, locale 0x409");
  }
  info->Release();

  IProvideClassInfo* provide = nullptr;
  ITypeInfo* class_info = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provide))) &&
      SUCCEEDED(provide->GetClassInfo(&class_info))) {
    TYPEATTR* cattr = nullptr;
    class_info->GetTypeAttr(&cattr);
    check(cattr->typekind == TKIND_COCLASS && IsEqualGUID(cattr->guid, kControlClsid),
          "IProvideClassInfo describes the control class");
    class_info->ReleaseTypeAttr(cattr);
    class_info->Release();
  } else {
    check(false, "IProvideClassInfo describes the control class");
  }
  if (provide != nullptr) provide->Release();
}

// --- A method waiting while the thread's messages flow ----------------------

struct AbortState {
  IDispatch* control = nullptr;
  bool in_wait = false;
  bool aborted_inside_wait = false;
  HRESULT abort_hr = E_FAIL;
  DWORD abort_tick = 0;
  // About box
  bool about_seen = false;
  std::string about_caption;
  std::string about_text;
};
AbortState state;

constexpr UINT_PTR kAbortTimer = 1;
constexpr UINT_PTR kAboutTimer = 2;

BOOL CALLBACK find_about(HWND window, LPARAM) {
  wchar_t cls[32] = {};
  GetClassNameW(window, cls, 32);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  wchar_t caption[128] = {};
  wchar_t body[256] = {};
  GetWindowTextW(window, caption, 128);
  GetDlgItemTextW(window, ORVA_IDC_ABOUT_TEXT, body, 256);
  state.about_seen = true;
  state.about_caption = narrow(caption);
  state.about_text = narrow(body);
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kAbortTimer) {
    KillTimer(window, kAbortTimer);
    // What a page's timer or button handler does during the wait.
    state.aborted_inside_wait = state.in_wait;
    VARIANT result;
    VariantInit(&result);
    state.abort_hr = call(state.control, L"NtAbortReadCard", {}, &result);
    state.abort_tick = GetTickCount();
    VariantClear(&result);
    return 0;
  }
  if (message == WM_TIMER && wparam == kAboutTimer) {
    EnumThreadWindows(GetCurrentThreadId(), find_about, 0);
    if (state.about_seen) KillTimer(window, kAboutTimer);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void check_abort_during_wait(IDispatch* control, HWND window, const std::wstring& port) {
  state.control = control;
  SetTimer(window, kAbortTimer, 500, nullptr);
  VARIANT result;
  VariantInit(&result);
  state.in_wait = true;
  const DWORD start = GetTickCount();
  // A stripe read with a time-out of 20 s on a reader where nobody swipes.
  const HRESULT hr = call(control, L"NtReadCard",
                          {text(L"2"), text(port.c_str()), text(L"0"), text(L"9600"), text(L"20")}, &result);
  const DWORD end = GetTickCount();
  state.in_wait = false;
  check(state.aborted_inside_wait && state.abort_hr == S_OK,
        "the window timer ran NtAbortReadCard inside NtReadCard's wait");
  check(SUCCEEDED(hr) && V_VT(&result) == VT_I2 && V_I2(&result) == 11,
        "NtReadCard answers 11 (aborted): " + std::to_string(V_VT(&result) == VT_I2 ? V_I2(&result) : -9999));
  const DWORD after_abort = state.abort_tick != 0 ? end - state.abort_tick : 99999;
  check(end - start < 5000 && after_abort < 500,
        "the wait ended at once: " + std::to_string(end - start) + " ms in all, " +
            std::to_string(after_abort) + " ms after the abort (time-out 20 s)");
  VariantClear(&result);
}

void check_about_box(IDispatch* control, HWND window) {
  SetTimer(window, kAboutTimer, 200, nullptr);
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = call(control, L"AboutBox", {}, &result);
  KillTimer(window, kAboutTimer);
  check(hr == S_OK && state.about_seen && state.about_caption == ORVA_ABOUT_CAPTION &&
            state.about_text == ORVA_ABOUT_TEXT,
        "AboutBox shows dialog 1 modally (\"" + state.about_caption + "\": \"" + state.about_text + "\")");
}

// --- A PIN in the strings the control frees ----------------------------------

// Sees every block the COM task allocator frees while armed and counts those
// that still hold the PIN's characters. OLE's string cache keeps freed
// strings from the allocator unless OANOCACHE is set in the environment.
class FreedTextSpy : public IMallocSpy {
 public:
  explicit FreedTextSpy(const wchar_t* secret) : secret_(secret) {}
  bool armed = false;
  int freed = 0;
  int holding = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    if (armed && request != nullptr) {
      ++freed;
      const SIZE_T size = HeapSize(GetProcessHeap(), 0, request);
      const auto* bytes = static_cast<const char*>(request);
      const std::string_view block(bytes, size == static_cast<SIZE_T>(-1) ? 0 : size);
      const std::string_view wanted(reinterpret_cast<const char*>(secret_.data()),
                                    secret_.size() * sizeof(wchar_t));
      if (block.find(wanted) != std::string_view::npos) ++holding;
    }
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    *actual = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  std::wstring secret_;
};

// NTVerifyOfflinePinCode with the PIN as a script engine may pass it: a
// variable by reference (VBScript passes every variable so), and a number the
// control turns into text. The copies the control makes are zeroed before
// they are freed.
void check_pin_copies_wiped(IDispatch* control, const std::wstring& port) {
  static const wchar_t kPin[] = L"73916482";
  // Static: COM may keep calling a revoked spy while blocks it saw are alive.
  static FreedTextSpy spy(kPin);
  if (FAILED(CoRegisterMallocSpy(&spy))) {
    check(false, "CoRegisterMallocSpy");
    return;
  }
  // The spy sees a freed string that held the PIN (OLE's string cache is off).
  BSTR probe = SysAllocString(kPin);
  spy.armed = true;
  SysFreeString(probe);
  spy.armed = false;
  check(spy.holding == 1, "the allocator spy sees a freed string holding the PIN (OANOCACHE=1 set?)");

  struct Case {
    const char* what;
    VARIANT pin;
  };
  BSTR referenced = SysAllocString(kPin);
  Case cases[2];
  VariantInit(&cases[0].pin);
  cases[0].what = "the PIN as a text variable passed by reference";
  V_VT(&cases[0].pin) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&cases[0].pin) = &referenced;
  VariantInit(&cases[1].pin);
  cases[1].what = "the PIN as a number";
  V_VT(&cases[1].pin) = VT_R8;
  V_R8(&cases[1].pin) = 73916482.0;
  for (Case& c : cases) {
    // Automation passes the arguments last first.
    VARIANT args[6];
    for (VARIANT& a : args) VariantInit(&a);
    V_VT(&args[0]) = VT_I2;
    V_I2(&args[0]) = 8;  // PinLenth
    args[1] = c.pin;     // PinValue
    V_VT(&args[2]) = VT_BSTR;
    V_BSTR(&args[2]) = SysAllocString(L"");  // ExtNo
    V_VT(&args[3]) = VT_BSTR;
    V_BSTR(&args[3]) = SysAllocString(L"9600");
    V_VT(&args[4]) = VT_BSTR;
    V_BSTR(&args[4]) = SysAllocString(port.c_str());
    V_VT(&args[5]) = VT_I2;
    V_I2(&args[5]) = 1;  // Icflag
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"NTVerifyOfflinePinCode")};
    control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    DISPPARAMS params = {args, nullptr, 6, 0};
    VARIANT result;
    VariantInit(&result);
    spy.freed = 0;
    spy.holding = 0;
    spy.armed = true;
    const HRESULT hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                       &result, nullptr, nullptr);
    spy.armed = false;
    check(SUCCEEDED(hr) && V_VT(&result) == VT_BSTR && narrow(V_BSTR(&result)) == "-105|0",
          std::string(c.what) + ": the call ran (" + (V_VT(&result) == VT_BSTR ? narrow(V_BSTR(&result)) : "?") + ")");
    check(spy.freed > 0 && spy.holding == 0,
          std::string(c.what) + ": " + std::to_string(spy.holding) + " of " + std::to_string(spy.freed) +
              " strings the control freed still held the PIN");
    VariantClear(&result);
    for (int i = 2; i < 6; ++i) VariantClear(&args[i]);
  }
  SecureZeroMemory(referenced, SysStringByteLen(referenced));
  SysFreeString(referenced);
  CoRevokeMallocSpy();
}

// --- Drawing ------------------------------------------------------------------

void check_drawing(IDispatch* control) {
  IViewObject* view = nullptr;
  if (FAILED(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
    check(false, "IViewObject");
    return;
  }
  constexpr int kWidth = 100;
  constexpr int kHeight = 50;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = kWidth;
  bmi.bmiHeader.biHeight = -kHeight;  // top-down rows
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  // Red before: every pixel the drawing leaves alone would show.
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0x00FF0000;
  const RECTL bounds = {0, 0, kWidth, kHeight};
  const HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  GdiFlush();
  auto at = [&](int x, int y) { return pixels[y * kWidth + x] & 0x00FFFFFF; };
  constexpr std::uint32_t kWhite = 0x00FFFFFF;
  constexpr std::uint32_t kBlack = 0;
  int white = 0, black = 0, other = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const std::uint32_t p = pixels[i] & 0x00FFFFFF;
    if (p == kWhite) ++white; else if (p == kBlack) ++black; else ++other;
  }
  auto black_in_row = [&](int y) { for (int x = 0; x < kWidth; ++x) if (at(x, y) == kBlack) return true; return false; };
  auto black_in_column = [&](int x) { for (int y = 0; y < kHeight; ++y) if (at(x, y) == kBlack) return true; return false; };
  check(hr == S_OK, "IViewObject::Draw into a 100 x 50 memory bitmap");
  check(other == 0, "only white and black pixels: " + std::to_string(white) + " white, " + std::to_string(black) + " black, " + std::to_string(other) + " other");
  check(at(0, 0) == kWhite && at(kWidth - 1, 0) == kWhite && at(0, kHeight - 1) == kWhite &&
            at(kWidth - 1, kHeight - 1) == kWhite && at(kWidth / 2, kHeight / 2) == kWhite,
        "corners and centre white");
  check(at(kWidth / 2, 0) == kBlack && at(kWidth / 2, kHeight - 1) == kBlack && at(0, kHeight / 2) == kBlack &&
            at(kWidth - 1, kHeight / 2) == kBlack,
        "the ellipse touches the four sides at their middles");
  check(black_in_row(0) && black_in_row(kHeight - 1) && black_in_column(0) && black_in_column(kWidth - 1) &&
            at(3, 3) == kWhite && at(kWidth - 4, kHeight - 4) == kWhite,
        "an outline, not a filled shape, inside the rectangle");
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  view->Release();
}

// --- Persistence, site, property page ---------------------------------------------

void check_persistence(IDispatch* control) {
  IPersistStreamInit* persist = nullptr;
  if (FAILED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    check(false, "IPersistStreamInit");
    return;
  }
  check(persist->InitNew() == S_OK && persist->IsDirty() == S_FALSE, "a new control is not dirty");
  VARIANT ignored;
  VariantInit(&ignored);
  call(control, L"sBalance", {text(L"5")}, &ignored, DISPATCH_PROPERTYPUT);
  check(persist->IsDirty() == S_OK, "a property write marks the control modified");
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  const HRESULT hr = persist->Save(stream, TRUE);
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  DWORD stored = 0;
  ULONG read = 0;
  stream->Read(&stored, sizeof stored, &read);
  check(hr == S_OK && stat.cbSize.QuadPart == 4 && stored == 0x10000 && persist->IsDirty() == S_FALSE,
        "Save stores 4 bytes, the version 0x10000 (" + std::to_string(stat.cbSize.QuadPart) + " bytes)");
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  check(persist->Load(stream) == S_OK, "Load reads it back");
  stream->Release();
  persist->Release();

  IOleObject* ole = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    DWORD misc = 0;
    CLSID clsid = {};
    ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    ole->GetUserClassID(&clsid);
    check(misc == 0x20191 && IsEqualCLSID(clsid, kControlClsid), "IOleObject: misc status 0x20191, class id");
    ole->Release();
  } else {
    check(false, "IOleObject");
  }
}

void check_property_page(IDispatch* control, HWND parent) {
  ISpecifyPropertyPages* specify = nullptr;
  CAUUID pages = {};
  if (FAILED(control->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) ||
      FAILED(specify->GetPages(&pages))) {
    check(false, "ISpecifyPropertyPages");
    return;
  }
  check(pages.cElems == 1 && IsEqualCLSID(pages.pElems[0], kPageClsid), "one property page: the page class");
  CoTaskMemFree(pages.pElems);
  specify->Release();

  IPropertyPage* page = nullptr;
  if (FAILED(CoCreateInstance(kPageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void**>(&page)))) {
    check(false, "the property page is created by its class id");
    return;
  }
  PROPPAGEINFO info = {};
  info.cb = sizeof info;
  page->GetPageInfo(&info);
  check(narrow(info.pszTitle) == ORVA_PROPPAGE_CAPTION && info.size.cx > 0 && info.size.cy > 0,
        "the page is \"" + narrow(info.pszTitle) + "\"");
  CoTaskMemFree(info.pszTitle);
  RECT rect = {0, 0, info.size.cx, info.size.cy};
  std::string placeholder;
  int children = 0;
  if (SUCCEEDED(page->Activate(parent, &rect, TRUE))) {
    HWND dialog = FindWindowExW(parent, nullptr, nullptr, nullptr);
    wchar_t buffer[256] = {};
    GetDlgItemTextW(dialog, ORVA_IDC_PAGE_TEXT, buffer, 256);
    placeholder = narrow(buffer);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) ++children;
    page->Deactivate();
  }
  check(children == 1 && placeholder == ORVA_PROPPAGE_TEXT, "dialog 200 holds its placeholder text only: \"" + placeholder + "\"");
  page->Release();
}

// --- The module's resources ----------------------------------------------------

std::string version_string(const std::vector<unsigned char>& block, const char* name) {
  char* value = nullptr;
  UINT len = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) || value == nullptr) return "?";
  return std::string(value);
}

std::string load_string(HMODULE module, UINT id) {
  char text[256] = {};
  LoadStringA(module, id, text, sizeof text);
  return text;
}

void check_resources() {
  HMODULE module = GetModuleHandleW(L"QXB_KRDS_ORVA.ocx");
  char path[MAX_PATH] = {};
  if (module == nullptr || GetModuleFileNameA(module, path, MAX_PATH) == 0) {
    check(false, "the module is loaded");
    return;
  }
  DWORD ignored = 0;
  std::vector<unsigned char> block(GetFileVersionInfoSizeA(path, &ignored));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_len = 0;
  const bool read = !block.empty() && GetFileVersionInfoA(path, 0, static_cast<DWORD>(block.size()), block.data()) &&
                    VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_len);
  check(read && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000002 &&
            fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000002,
        "file and product version 1.0.0.2");
  if (read) {
    check(version_string(block, "FileDescription") == ORVA_MODULE_DESCRIPTION &&
              version_string(block, "ProductName") == ORVA_MODULE_DESCRIPTION &&
              version_string(block, "InternalName") == "QXB_KRDS_ORVA" &&
              version_string(block, "OriginalFilename") == "QXB_KRDS_ORVA.OCX" &&
              version_string(block, "FileVersion") == ORVA_MODULE_VERSION_TEXT,
          "version texts: \"" + version_string(block, "FileDescription") + "\", \"" +
              version_string(block, "InternalName") + "\", \"" + version_string(block, "OriginalFilename") + "\"");
  }
  check(load_string(module, ORVA_IDS_CONTROL_NAME) == ORVA_CONTROL_TYPE_NAME &&
            load_string(module, ORVA_IDS_PAGE_NAME) == ORVA_PROPPAGE_NAME &&
            load_string(module, ORVA_IDS_PAGE_CAPTION) == ORVA_PROPPAGE_CAPTION,
        "string resources 1, 2 and 200");
  HBITMAP toolbox = LoadBitmapW(module, MAKEINTRESOURCEW(ORVA_IDB_TOOLBOX));
  check(toolbox != nullptr, "toolbox bitmap resource 1");
  if (toolbox != nullptr) DeleteObject(toolbox);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring port = argc > 1 ? std::wstring(argv[1], argv[1] + std::strlen(argv[1])) : L"2";
  if (FAILED(OleInitialize(nullptr))) {
    std::printf("FAIL: OleInitialize\n");
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvaContainer";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(L"OrvaContainer", L"container", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                              nullptr, nullptr, wc.hInstance, nullptr);

  CLSID clsid = {};
  const HRESULT found = CLSIDFromProgID(kControlProgId, &clsid);
  check(SUCCEEDED(found) && IsEqualCLSID(clsid, kControlClsid), "the ProgID names the control class");
  IDispatch* control = nullptr;
  const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                           reinterpret_cast<void**>(&control));
  check(SUCCEEDED(created) && control != nullptr, "CoCreateInstance by the ProgID's class id");
  if (control != nullptr) {
    check_resources();
    check_type_library(control);
    check_drawing(control);
    check_persistence(control);
    check_property_page(control, window);
    check_abort_during_wait(control, window, port);
    check_pin_copies_wiped(control, port);
    check_about_box(control, window);
    control->Release();
  }
  DestroyWindow(window);
  OleUninitialize();
  std::printf("%d failed\n", failures);
  return failures;
}
