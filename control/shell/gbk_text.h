#pragma once
// Chinese texts of the control are written as GBK bytes. Source files are
// UTF-8: convert each literal once, where it is defined, for example
//   static const std::string kLoaded = gbk_text(u8"加载QXB_KRDS_ORVA_OCX成功");
//   WriteLog('I', "%s", kLoaded.c_str());
// and never per call.
#include <string>
#include <string_view>

#include "common/gbk.h"

namespace orva::control {

inline std::string gbk_text(std::u8string_view utf8) {
  return gbk::from_utf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace orva::control
