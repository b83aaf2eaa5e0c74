#pragma once
// The container's automation values (VARIANT, BSTR in UTF-16) and the
// method table's values (OrvaVariant with 8-bit texts). Texts cross in the
// system's ANSI code page, the code page the methods' 8-bit strings are in
// (GBK on a Chinese system).
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "control/include/orva_automation.h"

namespace orva::control::com {

// The 8-bit text of len UTF-16 units.
std::string narrow(const wchar_t* text, std::size_t len);
// A new BSTR of the 8-bit text (nullptr when memory is short). Each
// '|'-separated field is converted on its own, so that every '|' byte stays
// a separator, also after a lead byte of a double-byte code page.
BSTR widen(const char* text, std::size_t len);

// Converts one argument for a parameter of type `declared` (ORVA_VT_I2,
// ORVA_VT_I4 or ORVA_VT_BSTR) into *out, which owns what it holds. Texts,
// I2, I4 and empty values pass as they are, so that the method table
// applies its own rules to them; any other type is first coerced by the
// system to the declared type. The copies made on the way (of an argument
// passed by reference, of a coerced one) are zeroed before they are freed:
// a text may be a PIN. Fails with DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
HRESULT to_orva_argument(const VARIANT& in, OrvaVarType declared, OrvaVariant* out);

// Moves an answer into *out (empty on entry). E_OUTOFMEMORY when a text
// cannot be allocated.
HRESULT to_variant(const OrvaVariant& answer, VARIANT* out);

// Zeroes a text argument (a PIN among them) and frees it.
void clear_argument(OrvaVariant* value);

}  // namespace orva::control::com
