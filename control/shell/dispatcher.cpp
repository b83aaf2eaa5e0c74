#include "control/shell/dispatcher.h"

#include <string>
#include <string_view>
#include <vector>

#include "control/shell/dispatch_interface.h"
#include "control/shell/methods.h"
#include "control/shell/shell_state.h"
#include "control/shell/variant_convert.h"

namespace orva::control {
namespace {

const std::string* property_value(std::int32_t dispid) {
  const ShellState& state = shell_state();
  switch (dispid) {
    case kDispSBalance:
      return &state.sBalance;
    case kDispSTrData:
      return &state.sTrData;
    case kDispSCardNumber:
      return &state.sCardNumber;
    case kDispSAtrNumber:
    case kDispNBAtrNumber:
      return &state.sAtrNumber;
    default:
      return nullptr;
  }
}

OrvaResult invoke_property(const OrvaMemberDesc& member, std::uint16_t flags,
                           const OrvaDispParams& params, OrvaVariant* result,
                           std::uint32_t* arg_err, bool* modified) {
  if ((flags & ORVA_DISPATCH_PROPERTYPUT) != 0) {
    if (params.count != 1) return ORVA_DISP_E_BADPARAMCOUNT;
    // The value must still be a text, as the property's type asks.
    ArgValue ignored;
    const OrvaResult r = convert_argument(params.args[0], ORVA_VT_BSTR, ignored);
    if (r != ORVA_S_OK) {
      if (arg_err != nullptr) *arg_err = 0;
      return r;
    }
    // Writing is accepted and dropped: the control is only marked modified.
    if (modified != nullptr) *modified = true;
    return ORVA_S_OK;
  }
  if ((flags & ORVA_DISPATCH_PROPERTYGET) != 0) {
    if (params.count != 0) return ORVA_DISP_E_BADPARAMCOUNT;
    if (result == nullptr) return ORVA_S_OK;
    return answer_to_variant(MethodAnswer(*property_value(member.dispid)), result);
  }
  return ORVA_DISP_E_MEMBERNOTFOUND;
}

OrvaResult invoke_method(const OrvaMemberDesc& member, std::uint16_t flags,
                         const OrvaDispParams& params, OrvaVariant* result,
                         std::uint32_t* arg_err) {
  if ((flags & ORVA_DISPATCH_METHOD) == 0) return ORVA_DISP_E_MEMBERNOTFOUND;
  if (params.count != member.param_count) return ORVA_DISP_E_BADPARAMCOUNT;
  // Converted straight into the method's arguments, so that the texts
  // converted before a later argument fails are wiped too.
  MethodArgs args(member.param_count);
  for (std::uint32_t i = 0; i < member.param_count; ++i) {
    const OrvaResult r = convert_argument(params.args[i], member.param_types[i], args.slot(i));
    if (r != ORVA_S_OK) {
      if (arg_err != nullptr) *arg_err = i;
      return r;
    }
  }
  const MethodHandler handler = find_method_handler(member.dispid);
  if (handler == nullptr) return ORVA_E_NOTIMPL;
  const MethodAnswer answer = handler(args);
  if (result == nullptr) return ORVA_S_OK;
  return answer_to_variant(answer, result);
}

}  // namespace

OrvaResult ids_of_names(const char* const* names, std::uint32_t count, std::int32_t* dispids) {
  if (names == nullptr || dispids == nullptr || count == 0) return ORVA_E_INVALIDARG;
  for (std::uint32_t i = 0; i < count; ++i) dispids[i] = ORVA_DISPID_UNKNOWN;
  if (names[0] == nullptr) return ORVA_DISP_E_UNKNOWNNAME;
  const OrvaMemberDesc* member = find_member_by_name(names[0]);
  if (member == nullptr) return ORVA_DISP_E_UNKNOWNNAME;
  dispids[0] = member->dispid;
  OrvaResult result = ORVA_S_OK;
  for (std::uint32_t i = 1; i < count; ++i) {
    for (std::uint32_t p = 0; names[i] != nullptr && p < member->param_count; ++p) {
      if (same_member_name(names[i], member->param_names[p])) {
        dispids[i] = static_cast<std::int32_t>(p);
        break;
      }
    }
    if (dispids[i] == ORVA_DISPID_UNKNOWN) result = ORVA_DISP_E_UNKNOWNNAME;
  }
  return result;
}

OrvaResult invoke_member(std::int32_t dispid, std::uint16_t flags, const OrvaDispParams* params,
                         OrvaVariant* result, std::uint32_t* arg_err, bool* modified) {
  if (result != nullptr) orva_variant_init(result);
  const OrvaDispParams no_params{nullptr, 0};
  if (params == nullptr) params = &no_params;
  if (params->count > 0 && params->args == nullptr) return ORVA_E_POINTER;
  const OrvaMemberDesc* member = find_member(dispid);
  if (member == nullptr) return ORVA_DISP_E_MEMBERNOTFOUND;
  if (member->kind == ORVA_MEMBER_PROPERTY) {
    return invoke_property(*member, flags, *params, result, arg_err, modified);
  }
  return invoke_method(*member, flags, *params, result, arg_err);
}

}  // namespace orva::control
