#include "control/shell/linux/automation_objects.h"

#include <atomic>
#include <new>
#include <utility>

#include "common/guard.h"
#include "control/shell/linux/container_hooks.h"
#include "control/shell/dispatch_interface.h"
#include "control/shell/dispatcher.h"
#include "control/shell/face_raster.h"
#include "control/shell/shell_state.h"

namespace orva::control {
namespace {

// Every interface method runs its body through this: an exception that
// would leave it answers ORVA_E_FAIL, or ORVA_E_OUTOFMEMORY when memory ran
// out. (Invoke has results of its own for that, see dispatch_invoke.)
template <class F>
OrvaResult boundary(F&& body) noexcept {
  return guard(ORVA_E_FAIL, ORVA_E_OUTOFMEMORY, std::forward<F>(body));
}

// --- The control --------------------------------------------------------------

struct ControlObject;

// Each interface of the control is a facet: the interface first (so that a
// pointer to it is a pointer to the facet), then its owner.
struct DispatchFacet {
  OrvaDispatch iface;
  ControlObject* owner;
};
struct HooksFacet {
  OrvaHostHooks iface;
  ControlObject* owner;
};
struct FaceFacet {
  OrvaControlFace iface;
  ControlObject* owner;
};

struct ControlObject {
  DispatchFacet dispatch;
  HooksFacet hooks;
  FaceFacet face;
  std::atomic<std::uint32_t> refs{1};
  // Set by a property write; the control has nothing to persist, so the
  // mark is all a write changes.
  bool modified = false;
};

ControlObject* owner_of(OrvaDispatch* self) { return reinterpret_cast<DispatchFacet*>(self)->owner; }
ControlObject* owner_of(OrvaHostHooks* self) { return reinterpret_cast<HooksFacet*>(self)->owner; }
ControlObject* owner_of(OrvaControlFace* self) { return reinterpret_cast<FaceFacet*>(self)->owner; }

std::uint32_t control_add_ref(ControlObject* c) { return ++c->refs; }

std::uint32_t control_release(ControlObject* c) {
  const std::uint32_t left = --c->refs;
  if (left == 0) {
    delete c;
    --shell_state().live_objects;
  }
  return left;
}

OrvaResult control_query(ControlObject* c, const OrvaGuid* iid, void** out) {
  if (out == nullptr) return ORVA_E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return ORVA_E_POINTER;
  if (orva_guid_equal(iid, &ORVA_IID_IUnknown) || orva_guid_equal(iid, &ORVA_IID_IDispatch) ||
      orva_guid_equal(iid, &ORVA_DIID__DQXB_KRDS_ORVA)) {
    *out = &c->dispatch.iface;
  } else if (orva_guid_equal(iid, &ORVA_IID_OrvaHostHooks)) {
    *out = &c->hooks.iface;
  } else if (orva_guid_equal(iid, &ORVA_IID_OrvaControlFace)) {
    *out = &c->face.iface;
  } else {
    return ORVA_E_NOINTERFACE;
  }
  control_add_ref(c);
  return ORVA_S_OK;
}

OrvaResult dispatch_query(OrvaDispatch* self, const OrvaGuid* iid, void** out) {
  return boundary([&] { return control_query(owner_of(self), iid, out); });
}
std::uint32_t dispatch_add_ref(OrvaDispatch* self) { return control_add_ref(owner_of(self)); }
std::uint32_t dispatch_release(OrvaDispatch* self) { return control_release(owner_of(self)); }

OrvaResult dispatch_type_info_count(OrvaDispatch*, std::uint32_t* count) {
  return boundary([&] {
    if (count == nullptr) return ORVA_E_POINTER;
    *count = 1;
    return ORVA_S_OK;
  });
}

OrvaResult dispatch_get_type_info(OrvaDispatch*, std::uint32_t index, const OrvaTypeInfo** out) {
  return boundary([&] {
    if (out == nullptr) return ORVA_E_POINTER;
    *out = nullptr;
    if (index != 0) return ORVA_E_INVALIDARG;
    *out = &dispatch_type_info();
    return ORVA_S_OK;
  });
}

OrvaResult dispatch_ids(OrvaDispatch*, const char* const* names, std::uint32_t count,
                        std::int32_t* dispids) {
  return boundary([&] { return ids_of_names(names, count, dispids); });
}

OrvaResult dispatch_invoke(OrvaDispatch* self, std::int32_t dispid, std::uint16_t flags,
                           const OrvaDispParams* params, OrvaVariant* result,
                           std::uint32_t* arg_err) {
  ControlObject* c = owner_of(self);
  // A re-entrant call (the abort, run from the pump hook) may drop the
  // container's last reference to this control while the waiting call
  // still runs on it.
  control_add_ref(c);
  // A member that fails internally answers ORVA_DISP_E_EXCEPTION, or
  // ORVA_E_OUTOFMEMORY when memory ran out.
  const OrvaResult r = guard(ORVA_DISP_E_EXCEPTION, ORVA_E_OUTOFMEMORY, [&] {
    return invoke_member(dispid, flags, params, result, arg_err, &c->modified);
  });
  control_release(c);
  return r;
}

constexpr OrvaDispatchVtbl kDispatchVtbl = {
    dispatch_query, dispatch_add_ref,     dispatch_release, dispatch_type_info_count,
    dispatch_get_type_info, dispatch_ids, dispatch_invoke,
};

OrvaResult hooks_query(OrvaHostHooks* self, const OrvaGuid* iid, void** out) {
  return boundary([&] { return control_query(owner_of(self), iid, out); });
}
std::uint32_t hooks_add_ref(OrvaHostHooks* self) { return control_add_ref(owner_of(self)); }
std::uint32_t hooks_release(OrvaHostHooks* self) { return control_release(owner_of(self)); }

OrvaResult hooks_set_pump(OrvaHostHooks*, OrvaPumpFn pump, void* context) {
  return boundary([&] {
    set_container_pump(pump, context);
    return ORVA_S_OK;
  });
}

OrvaResult hooks_request_pump(OrvaHostHooks*) {
  return boundary([] {
    request_container_pump();
    return ORVA_S_OK;
  });
}

OrvaResult hooks_cancel(OrvaHostHooks*) {
  return boundary([] {
    cancel_current_wait();
    return ORVA_S_OK;
  });
}

constexpr OrvaHostHooksVtbl kHooksVtbl = {
    hooks_query, hooks_add_ref, hooks_release, hooks_set_pump, hooks_request_pump, hooks_cancel,
};

OrvaResult face_query(OrvaControlFace* self, const OrvaGuid* iid, void** out) {
  return boundary([&] { return control_query(owner_of(self), iid, out); });
}
std::uint32_t face_add_ref(OrvaControlFace* self) { return control_add_ref(owner_of(self)); }
std::uint32_t face_release(OrvaControlFace* self) { return control_release(owner_of(self)); }

OrvaResult face_draw(OrvaControlFace*, std::uint32_t* pixels, std::int32_t width,
                     std::int32_t height, std::int32_t stride_bytes) {
  return boundary([&] {
    if (pixels == nullptr) return ORVA_E_POINTER;
    if (width < 1 || width > ORVA_FACE_MAX_SIDE || height < 1 || height > ORVA_FACE_MAX_SIDE ||
        stride_bytes % 4 != 0 || stride_bytes / 4 < width) {
      return ORVA_E_INVALIDARG;
    }
    draw_face(pixels, width, height, static_cast<std::size_t>(stride_bytes / 4));
    return ORVA_S_OK;
  });
}

// Hands out a new text in *out; false when memory ran out (*out stays NULL).
bool hand_out(OrvaBstr* out, const char* text) {
  if (out == nullptr) return true;
  *out = orva_bstr_alloc(text);
  return *out != nullptr;
}

void take_back(OrvaBstr* out) {
  if (out == nullptr) return;
  orva_bstr_free(*out);
  *out = nullptr;
}

OrvaResult face_about(OrvaControlFace*, OrvaBstr* caption, OrvaBstr* text) {
  return boundary([&] {
    if (caption != nullptr) *caption = nullptr;
    if (text != nullptr) *text = nullptr;
    if (!hand_out(caption, ORVA_ABOUT_CAPTION) || !hand_out(text, ORVA_ABOUT_TEXT)) {
      take_back(caption);
      take_back(text);
      return ORVA_E_OUTOFMEMORY;
    }
    return ORVA_S_OK;
  });
}

OrvaResult face_property_page(OrvaControlFace*, OrvaGuid* page_clsid, OrvaBstr* caption,
                              OrvaBstr* text) {
  return boundary([&] {
    if (caption != nullptr) *caption = nullptr;
    if (text != nullptr) *text = nullptr;
    if (!hand_out(caption, ORVA_PROPPAGE_CAPTION) || !hand_out(text, ORVA_PROPPAGE_TEXT)) {
      take_back(caption);
      take_back(text);
      return ORVA_E_OUTOFMEMORY;
    }
    if (page_clsid != nullptr) *page_clsid = ORVA_CLSID_QXB_KRDS_ORVAPropPage;
    return ORVA_S_OK;
  });
}

constexpr OrvaControlFaceVtbl kFaceVtbl = {
    face_query, face_add_ref, face_release, face_draw, face_about, face_property_page,
};

// --- The class factory ----------------------------------------------------------

// One factory for the module's lifetime; references to it keep the module
// from being unloaded, as the control objects do.
OrvaResult factory_query(OrvaClassFactory* self, const OrvaGuid* iid, void** out);

std::uint32_t factory_add_ref(OrvaClassFactory*) {
  return static_cast<std::uint32_t>(++shell_state().live_objects);
}

std::uint32_t factory_release(OrvaClassFactory*) {
  return static_cast<std::uint32_t>(--shell_state().live_objects);
}

OrvaResult factory_create(OrvaClassFactory*, OrvaUnknown* outer, const OrvaGuid* iid, void** out) {
  return boundary([&] {
    if (out == nullptr) return ORVA_E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return ORVA_CLASS_E_NOAGGREGATION;
    auto* c = new (std::nothrow) ControlObject;
    if (c == nullptr) return ORVA_E_OUTOFMEMORY;
    ++shell_state().live_objects;
    c->dispatch = DispatchFacet{OrvaDispatch{&kDispatchVtbl}, c};
    c->hooks = HooksFacet{OrvaHostHooks{&kHooksVtbl}, c};
    c->face = FaceFacet{OrvaControlFace{&kFaceVtbl}, c};
    const OrvaResult r = control_query(c, iid, out);
    control_release(c);  // the creation reference; the query's one remains on success
    return r;
  });
}

OrvaResult factory_lock(OrvaClassFactory*, std::int32_t lock) {
  return boundary([&] {
    if (lock != 0) {
      ++shell_state().server_locks;
    } else if (shell_state().server_locks > 0) {
      --shell_state().server_locks;
    }
    return ORVA_S_OK;
  });
}

constexpr OrvaClassFactoryVtbl kFactoryVtbl = {
    factory_query, factory_add_ref, factory_release, factory_create, factory_lock,
};

OrvaClassFactory the_factory{&kFactoryVtbl};

OrvaResult factory_query(OrvaClassFactory* self, const OrvaGuid* iid, void** out) {
  return boundary([&] {
    if (out == nullptr) return ORVA_E_POINTER;
    *out = nullptr;
    if (iid == nullptr) return ORVA_E_POINTER;
    if (!orva_guid_equal(iid, &ORVA_IID_IUnknown) && !orva_guid_equal(iid, &ORVA_IID_IClassFactory)) {
      return ORVA_E_NOINTERFACE;
    }
    factory_add_ref(self);
    *out = self;
    return ORVA_S_OK;
  });
}

}  // namespace

OrvaResult get_class_object(const OrvaGuid* clsid, const OrvaGuid* iid, void** out) {
  if (out == nullptr) return ORVA_E_POINTER;
  *out = nullptr;
  if (clsid == nullptr || iid == nullptr) return ORVA_E_POINTER;
  if (!orva_guid_equal(clsid, &ORVA_CLSID_QXB_KRDS_ORVA)) return ORVA_CLASS_E_CLASSNOTAVAILABLE;
  return factory_query(&the_factory, iid, out);
}

OrvaResult can_unload_now() {
  const ShellState& state = shell_state();
  return state.live_objects == 0 && state.server_locks == 0 ? ORVA_S_OK : ORVA_S_FALSE;
}

}  // namespace orva::control
