/* A C consumer of the automation header: it must compile as C, and its
 * inline helpers must work from C. */
#include "control/include/orva_automation.h"

int orva_c_consumer_check(void) {
  OrvaVariant v;
  OrvaBstr text = orva_bstr_alloc("NTgetICCardInfo");
  int failures = 0;
  if (text == NULL || orva_bstr_len(text) != 15) ++failures;
  orva_variant_init(&v);
  v.vt = ORVA_VT_BSTR;
  v.value.bstr = text;
  orva_variant_clear(&v);
  if (v.vt != ORVA_VT_EMPTY) ++failures;
  if (!orva_guid_equal(orva_clsid_from_progid(ORVA_PROGID_QXB_KRDS_ORVA), &ORVA_CLSID_QXB_KRDS_ORVA)) {
    ++failures;
  }
  if (orva_clsid_from_progid("JQWKRDSORVA.Other.1") != NULL) ++failures;
  if (!ORVA_FAILED(ORVA_E_NOTIMPL) || ORVA_FAILED(ORVA_S_FALSE)) ++failures;
  return failures;
}
