#include "app/drop_target_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "platform/win_handles.h"

namespace kestrin {
namespace {

FORMATETC FilesFormat() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// A copy of the dropped list in memory of our own, which DragFinish releases. The medium itself
// belongs to the data object's rules (it may have an owner to tell), so it is released here, on
// the UI thread, at once.
HDROP CopyDropList(STGMEDIUM& medium) {
  SIZE_T size = GlobalSize(medium.hGlobal);
  win::GlobalLockGuard from(medium.hGlobal);
  if (!from.get() || size < sizeof(DROPFILES)) return nullptr;
  win::GlobalMemory copy(GlobalAlloc(GMEM_MOVEABLE, size));
  if (!copy) return nullptr;
  {
    win::GlobalLockGuard to(copy.get());
    if (!to.get()) return nullptr;
    std::memcpy(to.get(), from.get(), size);
  }
  return HDROP(copy.release());
}

}  // namespace

ViewDropTarget::ViewDropTarget(HWND view, std::function<bool()> accepting)
    : view_(view), accepting_(std::move(accepting)) {}

bool ViewDropTarget::Register() {
  registered_ = SUCCEEDED(RegisterDragDrop(view_, this));
  return registered_;
}

void ViewDropTarget::Revoke() {
  if (registered_) RevokeDragDrop(view_);
  registered_ = false;
}

HRESULT ViewDropTarget::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The owner keeps the object alive for the view's life; OLE's references only come and go.
ULONG ViewDropTarget::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }
ULONG ViewDropTarget::Release() { return ULONG(InterlockedDecrement(&refs_)); }

DWORD ViewDropTarget::Effect() const {
  return hasFiles_ && accepting_ && accepting_() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

HRESULT ViewDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  FORMATETC f = FilesFormat();
  hasFiles_ = data && data->QueryGetData(&f) == S_OK;
  if (effect) *effect = Effect() & (*effect ? *effect : DROPEFFECT_COPY);
  return S_OK;
}

HRESULT ViewDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = Effect() & (*effect ? *effect : DROPEFFECT_COPY);
  return S_OK;
}

HRESULT ViewDropTarget::DragLeave() {
  hasFiles_ = false;
  return S_OK;
}

HRESULT ViewDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  DWORD result = DROPEFFECT_NONE;
  FORMATETC f = FilesFormat();
  STGMEDIUM medium{};
  if (data && accepting_ && accepting_() && SUCCEEDED(data->GetData(&f, &medium))) {
    HDROP drop = medium.tymed == TYMED_HGLOBAL ? CopyDropList(medium) : nullptr;
    ReleaseStgMedium(&medium);
    if (drop) {
      // The view's drop handler owns the handle from here and releases it once.
      SendMessageW(view_, WM_DROPFILES, WPARAM(drop), 0);
      result = DROPEFFECT_COPY;
    }
  }
  hasFiles_ = false;
  if (effect) *effect = result;
  return S_OK;
}

}  // namespace kestrin
