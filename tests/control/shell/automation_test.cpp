// The automation layer: class factory and module lifetime, the dispatch
// interface's names, identifiers and types, argument conversion, the kinds
// of call, properties and the "not implemented" answer of members whose
// operations are not in this build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "control/shell/linux/automation_objects.h"
#include "tests/control/control_instance.h"
#include "control/shell/shell_state.h"
#include "control/shell/variant_convert.h"
#include "tests/control/log_file.h"

extern "C" int orva_c_consumer_check(void);

namespace orva::control {
namespace {

TEST(AutomationHeader, CompilesAndWorksAsC) { EXPECT_EQ(orva_c_consumer_check(), 0); }

// A text argument (owned by the test).
struct Text {
  explicit Text(const std::string& s) {
    orva_variant_init(&v);
    v.vt = ORVA_VT_BSTR;
    v.value.bstr = orva_bstr_alloc_len(s.data(), static_cast<std::uint32_t>(s.size()));
  }
  ~Text() { orva_variant_clear(&v); }
  Text(const Text&) = delete;
  OrvaVariant v;
};

OrvaVariant i2(std::int16_t value) {
  OrvaVariant v;
  orva_variant_init(&v);
  v.vt = ORVA_VT_I2;
  v.value.i2 = value;
  return v;
}

OrvaVariant i4(std::int32_t value) {
  OrvaVariant v;
  orva_variant_init(&v);
  v.vt = ORVA_VT_I4;
  v.value.i4 = value;
  return v;
}

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::create_control(&control_), ORVA_S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->vtbl->Release(control_);
    shell_state().sAtrNumber.clear();
  }

  std::int32_t id(const char* name) {
    std::int32_t dispid = 0;
    const char* names[] = {name};
    EXPECT_EQ(control_->vtbl->GetIDsOfNames(control_, names, 1, &dispid), ORVA_S_OK) << name;
    return dispid;
  }

  OrvaResult invoke(std::int32_t dispid, std::uint16_t flags, std::vector<OrvaVariant> args,
                    OrvaVariant* result = nullptr, std::uint32_t* arg_err = nullptr) {
    const OrvaDispParams params{args.data(), static_cast<std::uint32_t>(args.size())};
    return control_->vtbl->Invoke(control_, dispid, flags, &params, result, arg_err);
  }

  std::string get_text(const char* property) {
    OrvaVariant result;
    EXPECT_EQ(invoke(id(property), ORVA_DISPATCH_PROPERTYGET, {}, &result), ORVA_S_OK);
    EXPECT_EQ(result.vt, ORVA_VT_BSTR);
    std::string text(result.value.bstr, orva_bstr_len(result.value.bstr));
    orva_variant_clear(&result);
    return text;
  }

  test::LogFile log_;
  OrvaDispatch* control_ = nullptr;
};

TEST(ClassFactory, ServesOnlyTheControlClassAndTracksLifetime) {
  void* out = reinterpret_cast<void*>(1);
  const OrvaGuid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(get_class_object(&other, &ORVA_IID_IClassFactory, &out), ORVA_CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IDispatch, &out),
            ORVA_E_NOINTERFACE);
  EXPECT_EQ(get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IClassFactory, nullptr),
            ORVA_E_POINTER);

  EXPECT_EQ(can_unload_now(), ORVA_S_OK);
  ASSERT_EQ(get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IClassFactory, &out), ORVA_S_OK);
  auto* factory = static_cast<OrvaClassFactory*>(out);
  EXPECT_EQ(can_unload_now(), ORVA_S_FALSE) << "a factory reference keeps the module";

  OrvaUnknown outer{nullptr};
  EXPECT_EQ(factory->vtbl->CreateInstance(factory, &outer, &ORVA_IID_IUnknown, &out),
            ORVA_CLASS_E_NOAGGREGATION);
  const OrvaGuid unknown_iid = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &unknown_iid, &out), ORVA_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &ORVA_IID_IUnknown, &out), ORVA_S_OK);
  auto* unknown = static_cast<OrvaUnknown*>(out);
  factory->vtbl->LockServer(factory, 1);
  factory->vtbl->Release(factory);

  // The control answers for its interfaces; IUnknown is the dispatch facet.
  void* dispatch = nullptr;
  void* dinterface = nullptr;
  void* hooks = nullptr;
  ASSERT_EQ(unknown->vtbl->QueryInterface(unknown, &ORVA_IID_IDispatch, &dispatch), ORVA_S_OK);
  ASSERT_EQ(unknown->vtbl->QueryInterface(unknown, &ORVA_DIID__DQXB_KRDS_ORVA, &dinterface), ORVA_S_OK);
  ASSERT_EQ(unknown->vtbl->QueryInterface(unknown, &ORVA_IID_OrvaHostHooks, &hooks), ORVA_S_OK);
  EXPECT_EQ(dispatch, unknown);
  EXPECT_EQ(dinterface, unknown);
  EXPECT_NE(hooks, unknown);
  EXPECT_EQ(unknown->vtbl->QueryInterface(unknown, &ORVA_IID_IClassFactory, &out), ORVA_E_NOINTERFACE);

  auto* h = static_cast<OrvaHostHooks*>(hooks);
  void* back = nullptr;
  ASSERT_EQ(h->vtbl->QueryInterface(h, &ORVA_IID_IUnknown, &back), ORVA_S_OK);
  EXPECT_EQ(back, unknown) << "one identity through every interface";
  static_cast<OrvaUnknown*>(back)->vtbl->Release(static_cast<OrvaUnknown*>(back));
  h->vtbl->Release(h);
  static_cast<OrvaDispatch*>(dispatch)->vtbl->Release(static_cast<OrvaDispatch*>(dispatch));
  static_cast<OrvaDispatch*>(dinterface)->vtbl->Release(static_cast<OrvaDispatch*>(dinterface));

  EXPECT_EQ(unknown->vtbl->Release(unknown), 0u);
  EXPECT_EQ(can_unload_now(), ORVA_S_FALSE) << "the server lock is still held";
  ASSERT_EQ(get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IUnknown, &out), ORVA_S_OK);
  factory = static_cast<OrvaClassFactory*>(out);
  factory->vtbl->LockServer(factory, 0);
  factory->vtbl->Release(factory);
  EXPECT_EQ(can_unload_now(), ORVA_S_OK);
}

// Every member: identifier, answer type and parameter types, as the
// container's scripts rely on them.
TEST_F(AutomationTest, DescribesEveryMemberWithItsIdentifierAndTypes) {
  const char* const expected[] = {
      "1 sBalance property BSTR",
      "2 sTrData property BSTR",
      "3 sCardNumber property BSTR",
      "4 sAtrNumber property BSTR",
      "5 NBAtrNumber property BSTR",
      "6 NTgetICCardInfo BSTR(I2 Icflag,BSTR TagList,BSTR AIDList,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "7 NTgenARQC BSTR(I2 Icflag,BSTR aryInput,BSTR AIDList,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "8 NTARPCICScript BSTR(I2 Icflag,BSTR Txdata,BSTR ARPC,I2 status,BSTR Port,BSTR Brate,"
      "BSTR lpicappdata,BSTR ExtNo)",
      "9 NTGetTxDetail BSTR(I2 Icflag,BSTR AIDList,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "10 NtAbortReadCard void()",
      "11 NtGetBalance I4(BSTR sPort,BSTR sGate)",
      "12 NtGetAppStatus I4(I2 Icflag,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "13 NtReadCard I2(BSTR sMode,BSTR sPort,BSTR sGate,BSTR sBaud,BSTR sTimeout)",
      "14 NtWriteCard I2(BSTR sMode,BSTR sPort,BSTR sGate,BSTR sBaud,BSTR sTimeout,BSTR sTr1Data,"
      "BSTR sTr2Data,BSTR sTr3Data)",
      "15 NtGetCardNumber I2(BSTR sTagList,BSTR sPort,BSTR sGate,BSTR sTimeout)",
      "16 NTVerifyOfflinePinCode BSTR(I2 Icflag,BSTR Port,BSTR Brate,BSTR ExtNo,BSTR PinValue,"
      "I2 PinLenth)",
      "17 NtGGetCardNumber I2(BSTR sTagList,BSTR sPort,BSTR sGate,BSTR sTimeout)",
      "18 NTGetQcDetail BSTR(I2 Icflag,BSTR AIDList,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "19 NBNTARPCICScript BSTR(I2 Icflag,BSTR Txdata,BSTR ARPC,I2 status,BSTR Port,BSTR Brate,"
      "BSTR lpicappdata,BSTR ExtNo)",
      "20 NBNtGGetCardNumber I2(BSTR sTagList,BSTR sPort,BSTR sGate,BSTR sTimeout)",
      "21 NBNtGetCardNumber I2(BSTR sTagList,BSTR sPort,BSTR sGate,BSTR sTimeout)",
      "22 NBNTgetICCardInfo BSTR(I2 Icflag,BSTR TagList,BSTR AIDList,BSTR Port,BSTR Brate,BSTR ExtNo)",
      "23 NTPOWEROFF BSTR(I2 Icflag,BSTR portNo,BSTR baud,I2 timeout)",
      "-552 AboutBox void()",
  };
  auto type = [](OrvaVarType vt) -> std::string {
    return vt == ORVA_VT_I2 ? "I2" : vt == ORVA_VT_I4 ? "I4" : vt == ORVA_VT_BSTR ? "BSTR" : "void";
  };
  std::uint32_t count = 0;
  ASSERT_EQ(control_->vtbl->GetTypeInfoCount(control_, &count), ORVA_S_OK);
  EXPECT_EQ(count, 1u);
  const OrvaTypeInfo* info = nullptr;
  ASSERT_EQ(control_->vtbl->GetTypeInfo(control_, 0, &info), ORVA_S_OK);
  EXPECT_STREQ(info->name, "_DQXB_KRDS_ORVA");
  EXPECT_TRUE(orva_guid_equal(info->iid, &ORVA_DIID__DQXB_KRDS_ORVA));
  std::vector<std::string> described;
  for (std::uint32_t i = 0; i < info->member_count; ++i) {
    const OrvaMemberDesc& m = info->members[i];
    std::string line = std::to_string(m.dispid) + " " + m.name + " ";
    if (m.kind == ORVA_MEMBER_PROPERTY) {
      line += "property " + type(m.result_type);
    } else {
      line += type(m.result_type) + "(";
      for (std::uint32_t p = 0; p < m.param_count; ++p) {
        if (p > 0) line += ',';
        line += type(m.param_types[p]);
        line += ' ';
        line += m.param_names[p];
      }
      line += ")";
    }
    described.push_back(line);
    // Names reach the same identifiers.
    EXPECT_EQ(id(m.name), m.dispid);
  }
  EXPECT_EQ(described, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST_F(AutomationTest, NamesAreLookedUpWithoutRegardToCase) {
  EXPECT_EQ(id("ntgeticcardinfo"), 6);
  EXPECT_EQ(id("NBATRNUMBER"), 5);

  const char* unknown[] = {"NTgetICCardInfo2"};
  std::int32_t dispid = 0;
  EXPECT_EQ(control_->vtbl->GetIDsOfNames(control_, unknown, 1, &dispid), ORVA_DISP_E_UNKNOWNNAME);
  EXPECT_EQ(dispid, ORVA_DISPID_UNKNOWN);

  // Parameter names map to their positions.
  const char* with_params[] = {"NTARPCICScript", "status", "extno", "nosuch"};
  std::int32_t ids[4] = {};
  EXPECT_EQ(control_->vtbl->GetIDsOfNames(control_, with_params, 4, ids), ORVA_DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(ids[2], 7);
  EXPECT_EQ(ids[3], ORVA_DISPID_UNKNOWN);
}

TEST_F(AutomationTest, MethodsWithoutTheirOperationAnswerNotImplemented) {
  OrvaVariant result;
  // The about box is the one member without an operation: the layer accepts
  // the call, then reports that the member is not served, without any answer.
  EXPECT_EQ(invoke(-552, ORVA_DISPATCH_METHOD, {}, &result), ORVA_E_NOTIMPL);
  EXPECT_EQ(result.vt, ORVA_VT_EMPTY);
}

TEST_F(AutomationTest, RejectsWrongCalls) {
  Text t("1");
  std::uint32_t arg_err = 99;
  EXPECT_EQ(invoke(24, ORVA_DISPATCH_METHOD, {}), ORVA_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(0, ORVA_DISPATCH_METHOD, {}), ORVA_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(6, ORVA_DISPATCH_METHOD, {i2(1), t.v}), ORVA_DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(6, ORVA_DISPATCH_PROPERTYPUT, {t.v}), ORVA_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(1, ORVA_DISPATCH_METHOD, {}), ORVA_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(1, ORVA_DISPATCH_PROPERTYGET, {t.v}), ORVA_DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(1, ORVA_DISPATCH_PROPERTYPUT, {}), ORVA_DISP_E_BADPARAMCOUNT);
  const OrvaDispParams dangling{nullptr, 2};
  EXPECT_EQ(control_->vtbl->Invoke(control_, 6, ORVA_DISPATCH_METHOD, &dangling, nullptr, &arg_err),
            ORVA_E_POINTER);
}

// Texts become numbers only when they are whole numbers in range (the
// methods' own decimal rule, which takes "3abc" as 3, applies to their text
// parameters); numbers become decimal texts where texts are declared.
TEST(ArgumentConversion, FollowsTheAutomationCoercions) {
  struct Case {
    OrvaVariant in;
    OrvaVarType to;
    OrvaResult expected;
    ArgValue value;
  };
  Text t3abc("3abc"), empty(""), minus("-"), big("40000"), low("-32769"), huge("99999999999999999999"),
      blanks(" -12 "), plus("+7"), i4max("2147483647"), i4over("2147483648");
  OrvaVariant nothing;
  orva_variant_init(&nothing);
  OrvaVariant odd;
  orva_variant_init(&odd);
  odd.vt = 11;  // a type the layer does not know
  const Case cases[] = {
      {t3abc.v, ORVA_VT_I2, ORVA_DISP_E_TYPEMISMATCH, {}},
      {empty.v, ORVA_VT_I2, ORVA_DISP_E_TYPEMISMATCH, {}},
      {minus.v, ORVA_VT_I2, ORVA_DISP_E_TYPEMISMATCH, {}},
      {big.v, ORVA_VT_I2, ORVA_DISP_E_OVERFLOW, {}},
      {low.v, ORVA_VT_I2, ORVA_DISP_E_OVERFLOW, {}},
      {huge.v, ORVA_VT_I4, ORVA_DISP_E_OVERFLOW, {}},
      {i4over.v, ORVA_VT_I4, ORVA_DISP_E_OVERFLOW, {}},
      {i4(70000), ORVA_VT_I2, ORVA_DISP_E_OVERFLOW, {}},
      {odd, ORVA_VT_I2, ORVA_DISP_E_TYPEMISMATCH, {}},
      {odd, ORVA_VT_BSTR, ORVA_DISP_E_TYPEMISMATCH, {}},
      {blanks.v, ORVA_VT_I2, ORVA_S_OK, std::int16_t{-12}},
      {plus.v, ORVA_VT_I2, ORVA_S_OK, std::int16_t{7}},
      {i4max.v, ORVA_VT_I4, ORVA_S_OK, std::int32_t{2147483647}},
      {i4(-5), ORVA_VT_I2, ORVA_S_OK, std::int16_t{-5}},
      {i2(3), ORVA_VT_I4, ORVA_S_OK, std::int32_t{3}},
      {nothing, ORVA_VT_I2, ORVA_S_OK, std::int16_t{0}},
      {nothing, ORVA_VT_BSTR, ORVA_S_OK, std::string()},
      {i4(9600), ORVA_VT_BSTR, ORVA_S_OK, std::string("9600")},
      {i2(-1), ORVA_VT_BSTR, ORVA_S_OK, std::string("-1")},
      {t3abc.v, ORVA_VT_BSTR, ORVA_S_OK, std::string("3abc")},
  };
  int n = 0;
  for (const auto& c : cases) {
    ArgValue out;
    EXPECT_EQ(convert_argument(c.in, c.to, out), c.expected) << "case " << n;
    if (c.expected == ORVA_S_OK) {
      EXPECT_EQ(out, c.value) << "case " << n;
    }
    ++n;
  }
}

TEST_F(AutomationTest, ReportsTheArgumentThatCannotBeConverted) {
  Text t("1"), bad("x");
  OrvaVariant odd;
  orva_variant_init(&odd);
  odd.vt = 11;
  std::uint32_t arg_err = 99;
  EXPECT_EQ(invoke(6, ORVA_DISPATCH_METHOD, {bad.v, t.v, t.v, t.v, t.v, t.v}, nullptr, &arg_err),
            ORVA_DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);
  EXPECT_EQ(invoke(22, ORVA_DISPATCH_METHOD, {i2(1), t.v, odd, t.v, t.v, t.v}, nullptr, &arg_err),
            ORVA_DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 2u);
  EXPECT_TRUE(log_.entries().empty()) << "no method ran";
}

TEST_F(AutomationTest, PropertiesReadTheSharedValuesAndIgnoreWrites) {
  EXPECT_EQ(get_text("sBalance"), "");
  EXPECT_EQ(get_text("sAtrNumber"), "");
  shell_state().sAtrNumber = "3B021450";
  EXPECT_EQ(get_text("sAtrNumber"), "3B021450");
  EXPECT_EQ(get_text("NBAtrNumber"), "3B021450");

  Text value("changed");
  EXPECT_EQ(invoke(id("NBAtrNumber"), ORVA_DISPATCH_PROPERTYPUT, {value.v}), ORVA_S_OK);
  EXPECT_EQ(invoke(id("sBalance"), ORVA_DISPATCH_PROPERTYPUT, {i4(5)}), ORVA_S_OK);
  EXPECT_EQ(get_text("sAtrNumber"), "3B021450");
  EXPECT_EQ(get_text("NBAtrNumber"), "3B021450");
  EXPECT_EQ(get_text("sBalance"), "");

  // A second control of the process sees the same values.
  void* out = nullptr;
  ASSERT_EQ(get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IClassFactory, &out), ORVA_S_OK);
  auto* factory = static_cast<OrvaClassFactory*>(out);
  ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &ORVA_IID_IDispatch, &out), ORVA_S_OK);
  factory->vtbl->Release(factory);
  auto* second = static_cast<OrvaDispatch*>(out);
  OrvaVariant result;
  ASSERT_EQ(second->vtbl->Invoke(second, 4, ORVA_DISPATCH_PROPERTYGET, nullptr, &result, nullptr),
            ORVA_S_OK);
  EXPECT_STREQ(result.value.bstr, "3B021450");
  orva_variant_clear(&result);
  second->vtbl->Release(second);
}

TEST(Texts, CarryLengthZeroTerminatorAndEmbeddedZeros) {
  OrvaBstr s = orva_bstr_alloc_len("a\0b", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(orva_bstr_len(s), 3u);
  EXPECT_EQ(std::string(s, 3), std::string("a\0b", 3));
  EXPECT_EQ(s[3], '\0');
  orva_bstr_free(s);
  OrvaBstr e = orva_bstr_alloc(nullptr);
  EXPECT_EQ(orva_bstr_len(e), 0u);
  EXPECT_STREQ(e, "");
  orva_bstr_free(e);
  EXPECT_EQ(orva_bstr_len(nullptr), 0u);
  orva_bstr_free(nullptr);
}

}  // namespace
}  // namespace orva::control
