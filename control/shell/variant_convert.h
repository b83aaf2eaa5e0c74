#pragma once
// Conversions between the container's typed values (OrvaVariant) and the
// values the methods work with, following the usual automation coercions.
#include "control/include/orva_automation.h"
#include "control/shell/method_call.h"

namespace orva::control {

// Converts an argument to a declared parameter type (ORVA_VT_I2, ORVA_VT_I4
// or ORVA_VT_BSTR):
//  - to a number: an I2 or I4 whose value fits; a text that is a whole
//    decimal number (blanks around it, an optional sign); an empty value
//    gives 0. A value out of range gives ORVA_DISP_E_OVERFLOW, any other
//    text ORVA_DISP_E_TYPEMISMATCH;
//  - to a text: a text as it is, a number as its decimal text, an empty
//    value as "".
OrvaResult convert_argument(const OrvaVariant& in, OrvaVarType type, ArgValue& out);

// Fills *out (empty on entry) with a new value for an answer; texts are
// copied into new OrvaBstr strings. ORVA_E_OUTOFMEMORY when that fails.
OrvaResult answer_to_variant(const MethodAnswer& answer, OrvaVariant* out);

}  // namespace orva::control
