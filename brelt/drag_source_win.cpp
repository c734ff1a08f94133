/*
 * Runs an OLE drag that offers desktop paths as CF_HDROP and puts off fetching them until a target
 * asks for the data. RunFileDrag gives a data object and a drop source to DoDragDrop, which asks
 * the source whether to go on and lets the target call the data object. The first accepted GetData
 * runs the fetch callback and keeps its paths; later calls build a new memory block from the kept
 * paths.
 */
#include "brelt/drag_source_win.h"

#include "brelt/com_object_win.h"

#include <shlobj.h>

#include <cstring>

namespace kestrin {
namespace {

class DropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Tested before the buttons, so Esc cancels even if the button is released at the same moment.
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

class FileData final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  explicit FileData(DragFetch fetch) : fetch_(std::move(fetch)) {}
  static bool Offered(const FORMATETC* f) {
    // tymed is a bit mask: a target that accepts several media passes as long as HGLOBAL is among
    // them.
    return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) && f->dwAspect == DVASPECT_CONTENT;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (!Offered(f)) return DV_E_FORMATETC;
    if (!fetched_) {
      // Set before the call, so a fetch that gave nothing is not run again either: later requests
      // find paths_ empty and get E_FAIL.
      fetched_ = true;  // once: a target that asks again gets the same files
      paths_ = fetch_();
    }
    if (paths_.empty()) return E_FAIL;
    // Starts at 1 for the extra null that ends the list; each path brings its own null. Paths of 5
    // and 3 characters need 1 + 6 + 4 = 11 units.
    std::size_t units = 1;
    for (const auto& p : paths_) units += p.size() + 1;
    HGLOBAL g = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
    if (!g) return E_OUTOFMEMORY;
    auto* d = static_cast<DROPFILES*>(GlobalLock(g));
    d->pFiles = sizeof(DROPFILES);
    d->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(d + 1);
    for (const auto& p : paths_) {
      std::memcpy(at, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
      at += p.size() + 1;
    }
    *at = 0;
    GlobalUnlock(g);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = g;
    // A null pUnkForRelease makes the receiver the owner of the block, to be freed through
    // ReleaseStgMedium.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override { return Offered(f) ? S_OK : DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &f, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  DragFetch fetch_;
  bool fetched_ = false;
  std::vector<std::u16string> paths_;
};

}  // namespace

DWORD RunFileDrag(DragFetch fetch) {
  auto* data = new FileData(std::move(fetch));
  auto* source = new DropSource;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT r = DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  // Gives up only the creator's reference; a target that took its own keeps the object alive after
  // the drag.
  data->Release();
  source->Release();
  return r == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

}  // namespace kestrin
