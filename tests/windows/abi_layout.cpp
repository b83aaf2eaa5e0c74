// The layout of every type that crosses a module boundary, pinned at
// compile time: the automation header's structures, interface pointers and
// method tables, its callback type, the text's length prefix, the photo
// decoder's entry type, and the identifier as the system's GUID on Windows.
// Compiled (syntax only, as a test) by the Linux, Windows x86-64 and Windows
// i686 compilers. The 32-bit column holds what a 32-bit Windows compiler gives
// (4-byte pointers, each member at its natural alignment); the 64-bit column
// holds what Linux x86-64 and 64-bit Windows both give.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "control/include/orva_automation.h"
#include "control/include/orva_identities.h"
#include "readerkit/id_photo.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr bool k32 = sizeof(void*) == 4;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);

constexpr std::size_t pick(std::size_t bits32, std::size_t bits64) { return k32 ? bits32 : bits64; }

}  // namespace

// Size and alignment of a type, then each field's offset.
#define ORVA_LAYOUT(type, size32, size64, align32, align64)                   \
  static_assert(sizeof(type) == pick(size32, size64), "size of " #type);      \
  static_assert(alignof(type) == pick(align32, align64), "alignment of " #type)
#define ORVA_OFFSET(type, field, off32, off64) \
  static_assert(offsetof(type, field) == pick(off32, off64), "offset of " #type "::" #field)

// Scalars the interfaces are made of.
ORVA_LAYOUT(OrvaResult, 4, 4, 4, 4);
ORVA_LAYOUT(OrvaVarType, 2, 2, 2, 2);
static_assert(std::is_signed_v<OrvaResult> && std::is_unsigned_v<OrvaVarType>);

// An identifier: the system's GUID byte for byte.
ORVA_LAYOUT(OrvaGuid, 16, 16, 4, 4);
ORVA_OFFSET(OrvaGuid, data1, 0, 0);
ORVA_OFFSET(OrvaGuid, data2, 4, 4);
ORVA_OFFSET(OrvaGuid, data3, 6, 6);
ORVA_OFFSET(OrvaGuid, data4, 8, 8);
#if defined(_WIN32)
ORVA_LAYOUT(GUID, 16, 16, 4, 4);
ORVA_OFFSET(GUID, Data1, 0, 0);
ORVA_OFFSET(GUID, Data2, 4, 4);
ORVA_OFFSET(GUID, Data3, 6, 6);
ORVA_OFFSET(GUID, Data4, 8, 8);
#endif

// A text is a pointer to the characters; its byte count is the 4 bytes
// before them.
ORVA_LAYOUT(OrvaBstr, 4, 8, 4, 8);
static_assert(std::is_same_v<OrvaBstr, char*>);
static_assert(sizeof(uint32_t) == 4);

ORVA_LAYOUT(OrvaVariant, 8, 16, 4, 8);
ORVA_OFFSET(OrvaVariant, vt, 0, 0);
ORVA_OFFSET(OrvaVariant, reserved, 2, 2);
ORVA_OFFSET(OrvaVariant, value, 4, 8);
ORVA_OFFSET(OrvaVariant, value.i2, 4, 8);
ORVA_OFFSET(OrvaVariant, value.i4, 4, 8);
ORVA_OFFSET(OrvaVariant, value.bstr, 4, 8);

ORVA_LAYOUT(OrvaMemberDesc, 24, 40, 4, 8);
ORVA_OFFSET(OrvaMemberDesc, name, 0, 0);
ORVA_OFFSET(OrvaMemberDesc, dispid, 4, 8);
ORVA_OFFSET(OrvaMemberDesc, kind, 8, 12);
ORVA_OFFSET(OrvaMemberDesc, result_type, 10, 14);
ORVA_OFFSET(OrvaMemberDesc, param_count, 12, 16);
ORVA_OFFSET(OrvaMemberDesc, param_types, 16, 24);
ORVA_OFFSET(OrvaMemberDesc, param_names, 20, 32);

ORVA_LAYOUT(OrvaTypeInfo, 20, 40, 4, 8);
ORVA_OFFSET(OrvaTypeInfo, name, 0, 0);
ORVA_OFFSET(OrvaTypeInfo, help, 4, 8);
ORVA_OFFSET(OrvaTypeInfo, iid, 8, 16);
ORVA_OFFSET(OrvaTypeInfo, member_count, 12, 24);
ORVA_OFFSET(OrvaTypeInfo, members, 16, 32);

ORVA_LAYOUT(OrvaDispParams, 8, 16, 4, 8);
ORVA_OFFSET(OrvaDispParams, args, 0, 0);
ORVA_OFFSET(OrvaDispParams, count, 4, 8);

// Interface pointers: one pointer to the method table.
ORVA_LAYOUT(OrvaUnknown, 4, 8, 4, 8);
ORVA_LAYOUT(OrvaDispatch, 4, 8, 4, 8);
ORVA_LAYOUT(OrvaClassFactory, 4, 8, 4, 8);
ORVA_LAYOUT(OrvaHostHooks, 4, 8, 4, 8);
ORVA_LAYOUT(OrvaControlFace, 4, 8, 4, 8);
ORVA_OFFSET(OrvaUnknown, vtbl, 0, 0);
ORVA_OFFSET(OrvaDispatch, vtbl, 0, 0);
ORVA_OFFSET(OrvaClassFactory, vtbl, 0, 0);
ORVA_OFFSET(OrvaHostHooks, vtbl, 0, 0);
ORVA_OFFSET(OrvaControlFace, vtbl, 0, 0);

// Method tables: one pointer a method, in this order.
ORVA_LAYOUT(OrvaUnknownVtbl, 12, 24, 4, 8);
ORVA_OFFSET(OrvaUnknownVtbl, QueryInterface, 0, 0);
ORVA_OFFSET(OrvaUnknownVtbl, AddRef, 4, 8);
ORVA_OFFSET(OrvaUnknownVtbl, Release, 8, 16);

ORVA_LAYOUT(OrvaDispatchVtbl, 28, 56, 4, 8);
ORVA_OFFSET(OrvaDispatchVtbl, QueryInterface, 0, 0);
ORVA_OFFSET(OrvaDispatchVtbl, AddRef, 4, 8);
ORVA_OFFSET(OrvaDispatchVtbl, Release, 8, 16);
ORVA_OFFSET(OrvaDispatchVtbl, GetTypeInfoCount, 12, 24);
ORVA_OFFSET(OrvaDispatchVtbl, GetTypeInfo, 16, 32);
ORVA_OFFSET(OrvaDispatchVtbl, GetIDsOfNames, 20, 40);
ORVA_OFFSET(OrvaDispatchVtbl, Invoke, 24, 48);

ORVA_LAYOUT(OrvaClassFactoryVtbl, 20, 40, 4, 8);
ORVA_OFFSET(OrvaClassFactoryVtbl, QueryInterface, 0, 0);
ORVA_OFFSET(OrvaClassFactoryVtbl, AddRef, 4, 8);
ORVA_OFFSET(OrvaClassFactoryVtbl, Release, 8, 16);
ORVA_OFFSET(OrvaClassFactoryVtbl, CreateInstance, 12, 24);
ORVA_OFFSET(OrvaClassFactoryVtbl, LockServer, 16, 32);

ORVA_LAYOUT(OrvaHostHooksVtbl, 24, 48, 4, 8);
ORVA_OFFSET(OrvaHostHooksVtbl, QueryInterface, 0, 0);
ORVA_OFFSET(OrvaHostHooksVtbl, AddRef, 4, 8);
ORVA_OFFSET(OrvaHostHooksVtbl, Release, 8, 16);
ORVA_OFFSET(OrvaHostHooksVtbl, SetPumpHook, 12, 24);
ORVA_OFFSET(OrvaHostHooksVtbl, RequestPump, 16, 32);
ORVA_OFFSET(OrvaHostHooksVtbl, Cancel, 20, 40);

ORVA_LAYOUT(OrvaControlFaceVtbl, 24, 48, 4, 8);
ORVA_OFFSET(OrvaControlFaceVtbl, QueryInterface, 0, 0);
ORVA_OFFSET(OrvaControlFaceVtbl, AddRef, 4, 8);
ORVA_OFFSET(OrvaControlFaceVtbl, Release, 8, 16);
ORVA_OFFSET(OrvaControlFaceVtbl, Draw, 12, 24);
ORVA_OFFSET(OrvaControlFaceVtbl, GetAboutText, 16, 32);
ORVA_OFFSET(OrvaControlFaceVtbl, GetPropertyPage, 20, 40);

// The container's pump hook: a plain function pointer with the platform's
// default convention, as every method of the tables above.
ORVA_LAYOUT(OrvaPumpFn, 4, 8, 4, 8);
static_assert(std::is_same_v<OrvaPumpFn, void (*)(void*)>);
static_assert(std::is_same_v<decltype(OrvaUnknownVtbl::Release), uint32_t (*)(OrvaUnknown*)>);

#if !defined(_WIN32)
// The module's entry points as a container looks them up (Linux only; on
// Windows the system's COM declarations apply).
ORVA_LAYOUT(OrvaDllGetClassObjectFn, 4, 8, 4, 8);
static_assert(std::is_same_v<OrvaDllGetClassObjectFn, OrvaResult (*)(const OrvaGuid*, const OrvaGuid*, void**)>);
static_assert(std::is_same_v<OrvaDllCanUnloadNowFn, OrvaResult (*)()>);
#endif

// The photo decoder's entry, GetBmp in a DLL of its own: a pointer, and on
// Windows __stdcall with a char* and an int (8 bytes of parameters on 32-bit
// Windows, removed by the callee); a __cdecl type here would leave the stack
// 8 bytes off after every call into the decoder.
ORVA_LAYOUT(orva::readerkit::GetBmpFunction, 4, 8, 4, 8);
#if defined(_WIN32)
static_assert(std::is_same_v<orva::readerkit::GetBmpFunction, int(__stdcall*)(char*, int)>,
              "GetBmp is __stdcall (char*, int)");
#else
static_assert(std::is_same_v<orva::readerkit::GetBmpFunction, int (*)(char*, int)>);
#endif
