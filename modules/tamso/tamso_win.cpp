// tamso.dll: the video module. Its exports, with the C calling convention:
//
//   int  StartVideoCapture(int type, const char* path, int width, int height, int bitsPerPixel)
//   int  StartVideoCaptureW(int type, const wchar_t* path, int width, int height, int bitsPerPixel)
//        type 0: AVI, type 1: WMV; path in the system's 8-bit code page, or UTF-16 (any name the
//        file system takes); bitsPerPixel must be 16. 0 when the recording started: 1 a bad
//        argument, 2 no encoder for the type on this machine, 3 the file cannot be created (the
//        thread's last error then holds the system's reason).
//   void AppendFrame(int width, int height, const void* pixels)
//        one screen image, 5-6-5, rows bottom-up, width * 2 bytes apart; copied before it returns.
//   void MarkVideoPoint(int x, int y)
//        a tap at (x, y) of the screen (pixels from the top left): the recording shows a small
//        translucent circle there for ten slots.
//   void EndVideoCapture()
//        writes what is pending and closes the file.
//   int  EndVideoCaptureEx(unsigned* keptMilliseconds, unsigned* systemError)
//        the same, and says how it went: 0 the whole recording was written; 4 a write failed (a
//        full disk): the file holds the first *keptMilliseconds and plays, *systemError is the
//        system's code of the failure. Either pointer may be null.
//
// MJPEG pictures are encoded on as many threads as the machine has cores (at most 8). The AVI
// codec is the VideoCodec key of Kestrin.ini's [Varlo] section beside the module: "MJPEG" (the
// default) or "RGB565" (uncompressed, bit-exact). One recording at a time: a start while one runs
// ends the first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "modules/tamso/avi_sink.h"
#include "modules/tamso/byte_file.h"
#include "modules/tamso/encoder_pool.h"
#include "modules/tamso/video_recorder.h"
#include "modules/tamso/wic_jpeg_encoder_win.h"
#include "modules/tamso/wmv_sink_win.h"

namespace kestrin::tamso {
namespace {

constexpr int kSlotsPerSecond = 30;

enum StartResult : int { kStarted = 0, kBadArgument = 1, kNoEncoder = 2, kCannotCreate = 3 };
enum EndResult : int { kWhole = 0, kCutShort = 4 };

// The running recording. Plain pointers with no static destructor: nothing may join a thread
// while the loader unloads the module, and the caller ends a recording before it unloads.
VideoRecorder* g_recorder = nullptr;
SteadyMicrosClock* g_clock = nullptr;

std::wstring SettingsPath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&SettingsPath), &self);
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(self, path, DWORD(std::size(path)));
  std::wstring p(path, n);
  std::size_t slash = p.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1)) + L"Kestrin.ini";
}

bool UncompressedChosen() {
  wchar_t value[32] = {};
  GetPrivateProfileStringW(L"Varlo", L"VideoCodec", L"MJPEG", value, DWORD(std::size(value)), SettingsPath().c_str());
  return _wcsicmp(value, L"RGB565") == 0;
}

std::wstring Wide(const char* path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), n);
  w.resize(std::size_t(n - 1));
  return w;
}

int EndRecording(unsigned* keptMs, unsigned* systemError) {
  if (keptMs) *keptMs = 0;
  if (systemError) *systemError = 0;
  if (!g_recorder) return kWhole;
  g_recorder->End();
  RecorderStats s = g_recorder->Stats();
  char line[200];
  std::snprintf(line, sizeof(line),
                "tamso: %llu slots, %llu pictures, %llu frames in, %llu superseded, %llu dropped%s\n",
                (unsigned long long)s.slots, (unsigned long long)s.pictures, (unsigned long long)s.appended,
                (unsigned long long)s.superseded, (unsigned long long)s.dropped, s.sinkFailed ? ", write failed" : "");
  OutputDebugStringA(line);
  delete g_recorder;
  g_recorder = nullptr;
  if (keptMs) *keptMs = unsigned(std::min<std::uint64_t>(s.slotsKept * 1000 / kSlotsPerSecond, 0xFFFFFFFFu));
  if (systemError) *systemError = s.systemError;
  return s.sinkFailed ? kCutShort : kWhole;
}

int Start(int type, const std::wstring& path, int width, int height, int bitsPerPixel) {
  EndRecording(nullptr, nullptr);
  if (path.empty() || width <= 0 || height <= 0 || width > VideoRecorder::kMaxSide ||
      height > VideoRecorder::kMaxSide || bitsPerPixel != 16 || (type != 0 && type != 1))
    return kBadArgument;
  std::unique_ptr<VideoSink> sink;
  if (type == 1) {
    sink = CreateWmvSink(path, width, height, kSlotsPerSecond);
    if (!sink) return kNoEncoder;
  } else {
    const bool uncompressed = UncompressedChosen();
    if (!uncompressed && !WicJpegEncoder::Available()) return kNoEncoder;
    std::uint32_t error = 0;
    std::unique_ptr<ByteFile> file = CreateByteFile(path, &error);
    if (!file) {
      SetLastError(error);
      return kCannotCreate;
    }
    if (uncompressed) {
      sink = AviSink::Create(std::move(file), std::make_unique<Rgb565Encoder>(), width, height);
    } else {
      sink = AviSink::CreatePooled(
          std::move(file), [] { return std::unique_ptr<PictureEncoder>(new WicJpegEncoder()); },
          EncoderPool::ThreadsForThisMachine(), width, height);
    }
    if (!sink) {
      DWORD why = GetLastError();
      RemoveFileNamed(path);
      SetLastError(why);
      return kCannotCreate;
    }
  }
  if (!g_clock) g_clock = new SteadyMicrosClock();
  g_recorder = new VideoRecorder(std::move(sink), width, height, *g_clock, kSlotsPerSecond);
  return kStarted;
}

}  // namespace
}  // namespace kestrin::tamso

extern "C" {

__declspec(dllexport) int __cdecl StartVideoCaptureW(int type, const wchar_t* path, int width, int height,
                                                     int bitsPerPixel) {
  try {
    return kestrin::tamso::Start(type, path ? std::wstring(path) : std::wstring(), width, height, bitsPerPixel);
  } catch (...) {
    return kestrin::tamso::kCannotCreate;
  }
}

__declspec(dllexport) int __cdecl StartVideoCapture(int type, const char* path, int width, int height,
                                                    int bitsPerPixel) {
  try {
    std::wstring wide = path ? kestrin::tamso::Wide(path) : std::wstring();
    return kestrin::tamso::Start(type, wide, width, height, bitsPerPixel);
  } catch (...) {
    return kestrin::tamso::kCannotCreate;
  }
}

__declspec(dllexport) void __cdecl AppendFrame(int width, int height, const void* pixels) {
  try {
    if (kestrin::tamso::g_recorder) kestrin::tamso::g_recorder->Append(width, height, pixels);
  } catch (...) {
  }
}

__declspec(dllexport) void __cdecl MarkVideoPoint(int x, int y) {
  try {
    if (kestrin::tamso::g_recorder) kestrin::tamso::g_recorder->Mark(x, y);
  } catch (...) {
  }
}

__declspec(dllexport) void __cdecl EndVideoCapture() {
  try {
    kestrin::tamso::EndRecording(nullptr, nullptr);
  } catch (...) {
  }
}

__declspec(dllexport) int __cdecl EndVideoCaptureEx(unsigned* keptMilliseconds, unsigned* systemError) {
  try {
    return kestrin::tamso::EndRecording(keptMilliseconds, systemError);
  } catch (...) {
    return kestrin::tamso::kCutShort;
  }
}

}  // extern "C"
