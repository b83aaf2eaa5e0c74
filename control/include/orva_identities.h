/**
 * @file orva_identities.h
 * @brief The identities of the QXB_KRDS_ORVA control that never change: class ids,
 * ProgIDs, the component categories it registers under, its registration
 * settings and its fixed texts. One definition for every build of the module
 * (Linux and Windows) and for the containers and tools that create it.
 *
 * Plain C with no dependencies, so that any C or C++ source can include it.
 * Every id comes twice: as an OrvaGuid value (same layout as a Windows GUID)
 * and as its registry text without braces (ORVA_..._TEXT), for type library
 * sources, registry scripts and the Linux registry records.
 */
#ifndef ORVA_IDENTITIES_H
#define ORVA_IDENTITIES_H

/* Resource scripts (windres) and type library sources (widl) include this
 * header too: they see only the macros, not the C declarations. */
#if defined(RC_INVOKED) || defined(__WIDL__)
/** Defined where only the macros are wanted (resource scripts, type library
 *  sources). */
#define ORVA_IDENTITIES_MACROS_ONLY 1
#endif

#ifndef ORVA_IDENTITIES_MACROS_ONLY
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** A 128-bit identifier, laid out as a Windows GUID. */
typedef struct OrvaGuid {
  uint32_t data1;    /**< First 8 hex digits. */
  uint16_t data2;    /**< Next 4. */
  uint16_t data3;    /**< Next 4. */
  uint8_t data4[8];  /**< The last 16, two a byte. */
} OrvaGuid;
#endif

/* ---- The control's own identifiers ------------------------------------- */

/* Type library QXB_KRDS_ORVALib, version 1.0. */
/** The type library's id as registry text. */
#define ORVA_LIBID_QXB_KRDS_ORVALib_TEXT "B58A774B-7306-4EA4-96F8-990F629B4DC7"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The type library's id. */
static const OrvaGuid ORVA_LIBID_QXB_KRDS_ORVALib = {
    0xb58a774b, 0x7306, 0x4ea4, {0x96, 0xf8, 0x99, 0x0f, 0x62, 0x9b, 0x4d, 0xc7}};
#endif
/** The type library's name. */
#define ORVA_TYPELIB_NAME "QXB_KRDS_ORVALib"
/** The type library's major version. */
#define ORVA_TYPELIB_VERSION_MAJOR 1
/** The type library's minor version. */
#define ORVA_TYPELIB_VERSION_MINOR 0
/** The type library's version as text. */
#define ORVA_TYPELIB_VERSION_TEXT "1.0"
/** The type library's locale. */
#define ORVA_TYPELIB_LOCALE 0x409
/** The type library's help string (its description in the registry). */
#define ORVA_TYPELIB_HELPSTRING "QXB_KRDS_ORVA ActiveX Control module"

/* Dispatch interface _DQXB_KRDS_ORVA. */
/** The dispatch interface's id as registry text. */
#define ORVA_DIID__DQXB_KRDS_ORVA_TEXT "8BC70A02-A4FC-4B91-B203-363221A6AB48"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The dispatch interface's id. */
static const OrvaGuid ORVA_DIID__DQXB_KRDS_ORVA = {
    0x8bc70a02, 0xa4fc, 0x4b91, {0xb2, 0x03, 0x36, 0x32, 0x21, 0xa6, 0xab, 0x48}};
#endif

/* Event interface _DQXB_KRDS_ORVAEvents (it has no events). */
/** The event interface's id as registry text. */
#define ORVA_DIID__DQXB_KRDS_ORVAEvents_TEXT "5244AB07-F8FF-481D-A2B2-3FD19DCE71A7"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The event interface's id. */
static const OrvaGuid ORVA_DIID__DQXB_KRDS_ORVAEvents = {
    0x5244ab07, 0xf8ff, 0x481d, {0xa2, 0xb2, 0x3f, 0xd1, 0x9d, 0xce, 0x71, 0xa7}};
#endif

/* Control class QXB_KRDS_ORVA (CQXB_KRDS_ORVACtrl). */
/** The control class's id as registry text. */
#define ORVA_CLSID_QXB_KRDS_ORVA_TEXT "0932F99A-652E-41A2-938F-70323AFB21DB"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The control class's id. */
static const OrvaGuid ORVA_CLSID_QXB_KRDS_ORVA = {
    0x0932f99a, 0x652e, 0x41a2, {0x93, 0x8f, 0x70, 0x32, 0x3a, 0xfb, 0x21, 0xdb}};
#endif
/** The control's ProgID. */
#define ORVA_PROGID_QXB_KRDS_ORVA "JQWKRDSORVA.JQWKRDSORVACtrl.1"
/** Type name (string resource 1). */
#define ORVA_CONTROL_TYPE_NAME "QXB_KRDS_ORVA Control"

/* Property page class (CQXB_KRDS_ORVAPropPage). */
/** The property page class's id as registry text. */
#define ORVA_CLSID_QXB_KRDS_ORVAPropPage_TEXT "34BA6F77-893F-4038-A0D8-54D9C763BE51"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The property page class's id. */
static const OrvaGuid ORVA_CLSID_QXB_KRDS_ORVAPropPage = {
    0x34ba6f77, 0x893f, 0x4038, {0xa0, 0xd8, 0x54, 0xd9, 0xc7, 0x63, 0xbe, 0x51}};
#endif
/** The property page's ProgID. */
#define ORVA_PROGID_QXB_KRDS_ORVAPropPage "JQWKRDSORVA.JQWKRDSORVAPropPage.1"
/* Name (string resource 2), caption (string resource 200) and the page's
 * only content, a placeholder text (dialog 200). */
/** The property page's name. */
#define ORVA_PROPPAGE_NAME "QXB_KRDS_ORVA Property Page"
/** The property page's caption. */
#define ORVA_PROPPAGE_CAPTION "General"
/** The property page's placeholder text. */
#define ORVA_PROPPAGE_TEXT "QXB_KRDS_ORVA Control has no properties to set on this page."

/* ---- Registration settings --------------------------------------------- */

/** Both classes are apartment-threaded. */
#define ORVA_THREADING_MODEL "Apartment"
/** The control's miscellaneous status bits: activate when visible, set
 *  client site first, inside-out, cannot link inside, recompose on resize. */
#define ORVA_CONTROL_MISC_STATUS 0x20191u

/* The component categories the control implements, created with this locale
 * and description (a description is cut to ORVA_CATEGORY_DESCRIPTION_MAX
 * characters when it is registered). */
/** The locale of the categories' descriptions. */
#define ORVA_CATEGORY_LOCALE 0x409
/** Longest category description registered, in characters. */
#define ORVA_CATEGORY_DESCRIPTION_MAX 127
/** The category "safe for initializing" as registry text. */
#define ORVA_CATID_SafeForInitializing_TEXT "7DD95802-9882-11CF-9FA9-00AA006C42C4"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The category "safe for initializing". */
static const OrvaGuid ORVA_CATID_SafeForInitializing = {
    0x7dd95802, 0x9882, 0x11cf, {0x9f, 0xa9, 0x00, 0xaa, 0x00, 0x6c, 0x42, 0xc4}};
#endif
/** Its description. */
#define ORVA_CATID_SafeForInitializing_DESCRIPTION "Controls safely initializable from persistent data!"
/** The category "safe for scripting" as registry text. */
#define ORVA_CATID_SafeForScripting_TEXT "7DD95801-9882-11CF-9FA9-00AA006C42C4"
#ifndef ORVA_IDENTITIES_MACROS_ONLY
/** The category "safe for scripting". */
static const OrvaGuid ORVA_CATID_SafeForScripting = {
    0x7dd95801, 0x9882, 0x11cf, {0x9f, 0xa9, 0x00, 0xaa, 0x00, 0x6c, 0x42, 0xc4}};
#endif
/** Its description. */
#define ORVA_CATID_SafeForScripting_DESCRIPTION "Controls safely scriptable!"

/* Self-registration results. */
#ifndef ORVA_IDENTITIES_MACROS_ONLY
#define ORVA_SELFREG_E_TYPELIB ((int32_t)0x80040200u) /**< the type library could not be (un)registered */
#define ORVA_SELFREG_E_CLASS ((int32_t)0x80040201u)   /**< a class could not be (un)registered */
#endif

/* ---- Module texts ------------------------------------------------------ */

/** The version of the reader kit as a whole (libraries, control and tools):
 *  the installer packages and the Debian package carry it; the build stops
 *  when it is not the project's version. */
#define ORVA_PRODUCT_VERSION_TEXT "1.0.0"

/** File and product version of the module (the build reads it from here). */
#define ORVA_MODULE_VERSION_TEXT "1.0.0.2"
/** The module's file description. */
#define ORVA_MODULE_DESCRIPTION "QXB_KRDS_ORVA ActiveX Control Module"
/* The about box (dialog 1): its caption and its text, one line a row. */
/** The about box's caption. */
#define ORVA_ABOUT_CAPTION "About QXB_KRDS_ORVA Control"
/** The about box's text, one line a row. */
#define ORVA_ABOUT_TEXT "QXB_KRDS_ORVA Control, Version " ORVA_MODULE_VERSION_TEXT "\n" ORVA_MODULE_DESCRIPTION

#if defined(__cplusplus) && !defined(ORVA_IDENTITIES_MACROS_ONLY)
}
#endif

#endif /* ORVA_IDENTITIES_H */
