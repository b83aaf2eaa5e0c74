#include <cstdio>

#include "tools/container/control_client.h"

// The automation results a container names in its messages; shared by the
// control's hosts on every system.
namespace orva::container {
namespace {

struct KnownResult {
  OrvaResult code;
  const char* name;
  const char* meaning;
};

constexpr KnownResult kKnownResults[] = {
    {ORVA_E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {ORVA_E_NOINTERFACE, "E_NOINTERFACE", "interface not supported"},
    {ORVA_E_POINTER, "E_POINTER", "null pointer"},
    {ORVA_E_FAIL, "E_FAIL", "failed"},
    {ORVA_E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {ORVA_E_UNEXPECTED, "E_UNEXPECTED", "unexpected call"},
    {ORVA_E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {ORVA_E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
    {ORVA_CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "no aggregation"},
    {ORVA_CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "class not available"},
    {ORVA_DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "unknown interface"},
    {ORVA_DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "member not found"},
    {ORVA_DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "type mismatch"},
    {ORVA_DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "unknown name"},
    {ORVA_DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS", "no named arguments"},
    {ORVA_DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "exception"},
    {ORVA_DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "out of range"},
    {ORVA_DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "wrong number of arguments"},
    {ORVA_SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB", "type library registration failed"},
    {ORVA_SELFREG_E_CLASS, "SELFREG_E_CLASS", "class registration failed"},
};

}  // namespace

std::string describe_result(OrvaResult result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  for (const auto& known : kKnownResults) {
    if (known.code == result) return std::string(code) + " " + known.name + " (" + known.meaning + ")";
  }
  return code;
}

}  // namespace orva::container
