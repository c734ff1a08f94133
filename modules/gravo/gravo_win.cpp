// gravo.dll: the image module. Exports with the C calling convention:
//
//   int SaveImage(const char* path, int type, HBITMAP bitmap)
//       path in the system's 8-bit code page (a name the code page cannot hold cannot be given
//       this way; use SaveImageW).
//   int SaveImageW(const wchar_t* path, int type, HBITMAP bitmap)
//       the same with a UTF-16 path: every name the file system takes.
//       type 1 BMP, 2 GIF, 3 JPEG, 4 PNG (anything else BMP). 0 when the file was written:
//       1 a bad argument, 2 the bitmap cannot be read, 3 the encoding failed, 4 the file cannot
//       be created, 5 writing it failed (a full disk). On a failure the thread's last error is
//       the system's reason (0 when the system gave none).
//   HGLOBAL EncodeImage(int type, HBITMAP bitmap)
//       the file the save would write, in a movable global memory block of exactly its size
//       that the caller owns (for the clipboard); null on a failure.
//
// The bitmap, whatever its format (a 16-bit screen copy or the desktop's), is first read as
// 32-bit pixels: BMP and PNG are written as 24-bit colour, JPEG at high quality, GIF with the
// picture's own colours when it has at most 256, else an adaptive palette. The file is written
// under a temporary name beside the target and takes the target's name only when it is complete,
// so a failure leaves neither a partial file nor a damaged older one. The bitmap must not be
// selected into a device context during the call. Any thread may call; COM is initialised for
// the call when the thread has not done it.
#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/gravo/image_file_win.h"
#include "platform/win_handles.h"

namespace {

using namespace kestrin::gravo;
namespace win = kestrin::win;

std::wstring FromCodePage(const char* path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), n);
  w.resize(std::size_t(n - 1));
  return w;
}

int Save(const std::wstring& target, int type, HBITMAP bitmap) {
  if (target.empty() || !bitmap) return kBadArgument;
  Pixels pixels;
  if (!ReadPixels(bitmap, pixels)) return kUnreadable;
  std::vector<std::uint8_t> bytes;
  {
    win::ComStartup com(COINIT_APARTMENTTHREADED);
    if (!EncodeImage(FormatOf(type), pixels, bytes)) return kEncodeFailed;
  }
  DWORD error = 0;
  Result result = WriteWholeFile(target, bytes, &error);
  SetLastError(error);
  return result;
}

int Guarded(const std::wstring& target, int type, HBITMAP bitmap) {
  try {
    int result = Save(target, type, bitmap);
    if (result != kSaved && result != kCannotCreate && result != kCannotWrite) SetLastError(0);
    return result;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kEncodeFailed;
  }
}

HGLOBAL Encode(int type, HBITMAP bitmap) {
  Pixels pixels;
  if (!ReadPixels(bitmap, pixels)) return nullptr;
  std::vector<std::uint8_t> bytes;
  {
    win::ComStartup com(COINIT_APARTMENTTHREADED);
    if (!EncodeImage(FormatOf(type), pixels, bytes) || bytes.empty()) return nullptr;
  }
  win::GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return nullptr;
  {
    win::GlobalLockGuard locked(block.get());
    if (!locked.get()) return nullptr;
    std::memcpy(locked.get(), bytes.data(), bytes.size());
  }
  return block.release();  // the caller's now
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl SaveImage(const char* path, int type, HBITMAP bitmap) {
  if (!path) return kBadArgument;
  return Guarded(FromCodePage(path), type, bitmap);
}

extern "C" __declspec(dllexport) int __cdecl SaveImageW(const wchar_t* path, int type, HBITMAP bitmap) {
  if (!path) return kBadArgument;
  return Guarded(std::wstring(path), type, bitmap);
}

extern "C" __declspec(dllexport) HGLOBAL __cdecl EncodeImage(int type, HBITMAP bitmap) {
  try {
    return Encode(type, bitmap);
  } catch (...) {
    return nullptr;
  }
}
