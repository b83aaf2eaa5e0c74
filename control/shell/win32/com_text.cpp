#include "control/shell/win32/com_text.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "platform/secure_wipe.h"

namespace orva::control::com {

std::string narrow(const wchar_t* text, std::size_t len) {
  if (text == nullptr || len == 0 || len > INT_MAX / 4) return {};
  const int wide_len = static_cast<int>(len);
  const int n = WideCharToMultiByte(CP_ACP, 0, text, wide_len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, wide_len, out.data(), n, nullptr, nullptr);
  return out;
}

BSTR widen(const char* text, std::size_t len) {
  if (text == nullptr || len == 0) return SysAllocStringLen(L"", 0);
  if (len > INT_MAX / 2) return nullptr;
  // Each field between separators on its own: in a double-byte code page a
  // lead byte (0x81..0xFE on GBK) followed by '|' would be one character,
  // and the separator lost.
  const std::string_view all(text, len);
  std::wstring wide;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = std::min(all.find('|', start), all.size());
    const std::string_view field = all.substr(start, bar - start);
    if (!field.empty()) {
      const int field_len = static_cast<int>(field.size());
      const int n = MultiByteToWideChar(CP_ACP, 0, field.data(), field_len, nullptr, 0);
      if (n > 0) {
        const std::size_t at = wide.size();
        wide.resize(at + static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, field.data(), field_len, wide.data() + at, n);
      }
    }
    if (bar == all.size()) break;
    wide += L'|';
    start = bar + 1;
  }
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

namespace {

// A VARIANT the conversion made (a copy of a referenced argument, or an
// argument coerced to the declared type), cleared on every way out. A text
// in it is zeroed before it is freed: it may be a PIN, and freed strings stay
// in the process's memory (and in OLE's string cache) until reused.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&value_); }
  ~OwnedVariant() {
    if (V_VT(&value_) == VT_BSTR && V_BSTR(&value_) != nullptr) {
      platform::secure_wipe(V_BSTR(&value_), SysStringByteLen(V_BSTR(&value_)));
    }
    VariantClear(&value_);
  }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

HRESULT text_argument(const wchar_t* text, std::size_t len, OrvaVariant* out) {
  std::string bytes = narrow(text, len);
  OrvaBstr s = orva_bstr_alloc_len(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  platform::secure_wipe(bytes.data(), bytes.size());
  if (s == nullptr) return E_OUTOFMEMORY;
  out->vt = ORVA_VT_BSTR;
  out->value.bstr = s;
  return S_OK;
}

}  // namespace

HRESULT to_orva_argument(const VARIANT& in, OrvaVarType declared, OrvaVariant* out) {
  orva_variant_init(out);
  // Script engines pass variables by reference.
  const VARIANT* value = &in;
  OwnedVariant direct;
  if ((V_VT(&in) & VT_BYREF) != 0) {
    const HRESULT hr = VariantCopyInd(direct.get(), const_cast<VARIANT*>(&in));
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    value = direct.get();
  }
  switch (V_VT(value)) {
    case VT_EMPTY:
      return S_OK;
    case VT_I2:
      out->vt = ORVA_VT_I2;
      out->value.i2 = V_I2(value);
      return S_OK;
    case VT_I4:
      out->vt = ORVA_VT_I4;
      out->value.i4 = V_I4(value);
      return S_OK;
    case VT_BSTR:
      return text_argument(V_BSTR(value), V_BSTR(value) == nullptr ? 0 : SysStringLen(V_BSTR(value)), out);
    default: {
      OwnedVariant coerced;
      const VARTYPE to = declared == ORVA_VT_BSTR ? VT_BSTR : VT_I4;
      // The numbers of script engines become text straight away: the
      // general coercion goes through a temporary string of its own, which
      // would be freed unwiped (the text may be a PIN given as a number).
      HRESULT hr = E_NOTIMPL;
      if (to == VT_BSTR) {
        BSTR* text = &V_BSTR(coerced.get());
        const LCID locale = LOCALE_USER_DEFAULT;
        switch (V_VT(value)) {
          case VT_R8: hr = VarBstrFromR8(V_R8(value), locale, 0, text); break;
          case VT_R4: hr = VarBstrFromR4(V_R4(value), locale, 0, text); break;
          case VT_CY: hr = VarBstrFromCy(V_CY(value), locale, 0, text); break;
          case VT_UI1: hr = VarBstrFromUI1(V_UI1(value), locale, 0, text); break;
          default: break;
        }
        if (SUCCEEDED(hr)) V_VT(coerced.get()) = VT_BSTR;
      }
      if (hr == E_NOTIMPL) hr = VariantChangeType(coerced.get(), const_cast<VARIANT*>(value), 0, to);
      if (FAILED(hr)) return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
      if (to == VT_BSTR) {
        return text_argument(V_BSTR(coerced.get()), SysStringLen(V_BSTR(coerced.get())), out);
      }
      out->vt = ORVA_VT_I4;
      out->value.i4 = V_I4(coerced.get());
      return S_OK;
    }
  }
}

HRESULT to_variant(const OrvaVariant& answer, VARIANT* out) {
  VariantInit(out);
  switch (answer.vt) {
    case ORVA_VT_I2:
      V_VT(out) = VT_I2;
      V_I2(out) = answer.value.i2;
      return S_OK;
    case ORVA_VT_I4:
      V_VT(out) = VT_I4;
      V_I4(out) = answer.value.i4;
      return S_OK;
    case ORVA_VT_BSTR: {
      BSTR text = widen(answer.value.bstr, orva_bstr_len(answer.value.bstr));
      if (text == nullptr) return E_OUTOFMEMORY;
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = text;
      return S_OK;
    }
    default:
      return S_OK;
  }
}

void clear_argument(OrvaVariant* value) {
  if (value->vt == ORVA_VT_BSTR && value->value.bstr != nullptr) {
    platform::secure_wipe(value->value.bstr, orva_bstr_len(value->value.bstr));
  }
  orva_variant_clear(value);
}

}  // namespace orva::control::com
