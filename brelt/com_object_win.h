// ComObject<Interface, Iid>: the IUnknown of a heap object that implements one COM interface,
// with its reference count; it starts at 1 and the object deletes itself at 0.
#pragma once

#include <windows.h>

#include <ole2.h>

namespace kestrin {

template <class Interface, const IID& Iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == Iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  ULONG refs_ = 1;
};

}  // namespace kestrin
