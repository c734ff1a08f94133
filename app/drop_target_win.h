// The view's OLE drop target for CF_HDROP. Drags from other programs (Explorer, and under Wine
// the X desktop's file managers) arrive through OLE rather than as WM_DROPFILES; the target
// turns the dropped file list into a drop handle of its own and hands it to the view as
// WM_DROPFILES, so both ways reach the one drop handler.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <functional>

namespace kestrin {

class ViewDropTarget final : public IDropTarget {
 public:
  // accepting: whether a drop would start a copy now (a session, no copy running).
  ViewDropTarget(HWND view, std::function<bool()> accepting);

  // Registers the target on the view (OLE must be initialised on this thread); Revoke before the
  // view is destroyed.
  bool Register();
  void Revoke();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

 private:
  DWORD Effect() const;

  HWND view_;
  std::function<bool()> accepting_;
  LONG refs_ = 1;  // the owner's reference
  bool hasFiles_ = false;
  bool registered_ = false;
};

}  // namespace kestrin
