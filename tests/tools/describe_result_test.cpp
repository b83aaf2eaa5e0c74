// The container names the automation results from the table of result
// codes: each value of the automation header has the entry of its own name.
#include <gtest/gtest.h>

#include "tools/container/control_client.h"

namespace orva::container {
namespace {

// Compares the whole text describe_result gives for each code in a table, so number, name and
// wording are all fixed. A listed code reads as 0x, eight upper-case hex digits, the name and a
// meaning in brackets: ORVA_DISP_E_OVERFLOW gives 0x8002000A DISP_E_OVERFLOW (out of range). A
// constant with a wrong value therefore fails as surely as a wrong name.
TEST(DescribeResult, EveryAutomationResultHasItsOwnEntry) {
  // The last row casts a bare number, 0x80001234, to reach the case without an entry: the text is
  // then the number alone, with no trailing blank or brackets.
  const struct {
    OrvaResult result;
    const char* text;
  } cases[] = {
      {ORVA_E_NOTIMPL, "0x80004001 E_NOTIMPL (not implemented)"},
      {ORVA_E_NOINTERFACE, "0x80004002 E_NOINTERFACE (interface not supported)"},
      {ORVA_E_POINTER, "0x80004003 E_POINTER (null pointer)"},
      {ORVA_E_FAIL, "0x80004005 E_FAIL (failed)"},
      {ORVA_E_ACCESSDENIED, "0x80070005 E_ACCESSDENIED (access denied)"},
      {ORVA_E_UNEXPECTED, "0x8000FFFF E_UNEXPECTED (unexpected call)"},
      {ORVA_E_OUTOFMEMORY, "0x8007000E E_OUTOFMEMORY (out of memory)"},
      {ORVA_E_INVALIDARG, "0x80070057 E_INVALIDARG (invalid argument)"},
      {ORVA_CLASS_E_NOAGGREGATION, "0x80040110 CLASS_E_NOAGGREGATION (no aggregation)"},
      {ORVA_CLASS_E_CLASSNOTAVAILABLE, "0x80040111 CLASS_E_CLASSNOTAVAILABLE (class not available)"},
      {ORVA_DISP_E_UNKNOWNINTERFACE, "0x80020001 DISP_E_UNKNOWNINTERFACE (unknown interface)"},
      {ORVA_DISP_E_MEMBERNOTFOUND, "0x80020003 DISP_E_MEMBERNOTFOUND (member not found)"},
      {ORVA_DISP_E_TYPEMISMATCH, "0x80020005 DISP_E_TYPEMISMATCH (type mismatch)"},
      {ORVA_DISP_E_UNKNOWNNAME, "0x80020006 DISP_E_UNKNOWNNAME (unknown name)"},
      {ORVA_DISP_E_NONAMEDARGS, "0x80020007 DISP_E_NONAMEDARGS (no named arguments)"},
      {ORVA_DISP_E_EXCEPTION, "0x80020009 DISP_E_EXCEPTION (exception)"},
      {ORVA_DISP_E_OVERFLOW, "0x8002000A DISP_E_OVERFLOW (out of range)"},
      {ORVA_DISP_E_BADPARAMCOUNT, "0x8002000E DISP_E_BADPARAMCOUNT (wrong number of arguments)"},
      {ORVA_SELFREG_E_TYPELIB, "0x80040200 SELFREG_E_TYPELIB (type library registration failed)"},
      {ORVA_SELFREG_E_CLASS, "0x80040201 SELFREG_E_CLASS (class registration failed)"},
      {static_cast<OrvaResult>(0x80001234u), "0x80001234"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong entry.
  for (const auto& c : cases) EXPECT_EQ(describe_result(c.result), c.text);
}

}  // namespace
}  // namespace orva::container
