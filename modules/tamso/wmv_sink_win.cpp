#include "modules/tamso/wmv_sink_win.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/win_handles.h"

namespace kestrin::tamso {
namespace {

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

constexpr UINT32 kBitRate = 2000000;

// Media Foundation, loaded at run time: a machine without it still records AVI.
struct MfApi {
  win::Module plat;
  win::Module readWrite;
  HRESULT(WINAPI* Startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI* Shutdown)() = nullptr;
  HRESULT(WINAPI* CreateMediaType)(IMFMediaType**) = nullptr;
  HRESULT(WINAPI* CreateMemoryBuffer)(DWORD, IMFMediaBuffer**) = nullptr;
  HRESULT(WINAPI* CreateSample)(IMFSample**) = nullptr;
  HRESULT(WINAPI* CreateSinkWriterFromURL)(LPCWSTR, IMFByteStream*, IMFAttributes*, IMFSinkWriter**) = nullptr;

  bool Load() {
    plat.reset(LoadLibraryW(L"mfplat.dll"));
    readWrite.reset(LoadLibraryW(L"mfreadwrite.dll"));
    if (!plat || !readWrite) return false;
    return Get(plat, "MFStartup", &Startup) && Get(plat, "MFShutdown", &Shutdown) &&
           Get(plat, "MFCreateMediaType", &CreateMediaType) && Get(plat, "MFCreateMemoryBuffer", &CreateMemoryBuffer) &&
           Get(plat, "MFCreateSample", &CreateSample) &&
           Get(readWrite, "MFCreateSinkWriterFromURL", &CreateSinkWriterFromURL);
  }
  template <class F>
  static bool Get(const win::Module& m, const char* name, F* f) {
    *f = win::ProcAddress<F>(m.get(), name);
    return *f != nullptr;
  }
};

class WmvSink final : public VideoSink {
 public:
  WmvSink(MfApi api, IMFSinkWriter* writer, DWORD stream, int width, int height, int slotsPerSecond, std::wstring path)
      : mf_(std::move(api)), writer_(writer), stream_(stream), width_(width), height_(height), rate_(slotsPerSecond), path_(std::move(path)) {}
  ~WmvSink() override {
    Finish();
    Release(writer_);
    mf_.Shutdown();  // the libraries go after, with mf_
  }

  bool WritePicture(const std::uint16_t* pixels) override {
    if (!JoinApartment()) return false;
    const DWORD bytes = DWORD(width_) * DWORD(height_) * 4;
    IMFMediaBuffer* buffer = nullptr;
    IMFSample* sample = nullptr;
    bool ok = false;
    do {
      if (FAILED(mf_.CreateMemoryBuffer(bytes, &buffer))) break;
      BYTE* out = nullptr;
      if (FAILED(buffer->Lock(&out, nullptr, nullptr))) break;
      // Top-down 32-bit rows (the stride set on the input type is positive).
      for (int y = 0; y < height_; ++y) {
        const std::uint16_t* row = pixels + std::size_t(height_ - 1 - y) * std::size_t(width_);
        BYTE* o = out + std::size_t(y) * std::size_t(width_) * 4;
        for (int x = 0; x < width_; ++x) {
          std::uint16_t p = row[x];
          std::uint8_t r = std::uint8_t(p >> 11), g = std::uint8_t((p >> 5) & 0x3F), b = std::uint8_t(p & 0x1F);
          o[0] = std::uint8_t(b << 3 | b >> 2);
          o[1] = std::uint8_t(g << 2 | g >> 4);
          o[2] = std::uint8_t(r << 3 | r >> 2);
          o[3] = 0xFF;
          o += 4;
        }
      }
      buffer->Unlock();
      if (FAILED(buffer->SetCurrentLength(bytes))) break;
      if (FAILED(mf_.CreateSample(&sample)) || FAILED(sample->AddBuffer(buffer))) break;
      const LONGLONG slot100ns = 10000000LL / rate_;
      if (FAILED(sample->SetSampleTime(LONGLONG(slot_) * slot100ns)) || FAILED(sample->SetSampleDuration(slot100ns)))
        break;
      ok = SUCCEEDED(writer_->WriteSample(stream_, sample));
    } while (false);
    Release(sample);
    Release(buffer);
    ++slot_;
    pictures_ += ok ? 1 : 0;
    return ok;
  }

  bool WriteEmpty(std::uint64_t slots) override {
    // The picture before shows until the next one's time stamp.
    slot_ += slots;
    return true;
  }

  bool Finish() override {
    if (finished_) return true;
    finished_ = true;
    if (!JoinApartment()) return false;
    if (pictures_ == 0) return false;
    return SUCCEEDED(writer_->Finalize());
  }

 private:
  bool JoinApartment() {
    if (joined_) return true;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    joined_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
    return joined_;
  }

  MfApi mf_;
  IMFSinkWriter* writer_;
  DWORD stream_;
  int width_;
  int height_;
  int rate_;
  std::wstring path_;
  std::uint64_t slot_ = 0;
  std::uint64_t pictures_ = 0;
  bool finished_ = false;
  bool joined_ = false;
};

}  // namespace

std::unique_ptr<VideoSink> CreateWmvSink(const std::wstring& path, int width, int height, int slotsPerSecond) {
  MfApi mf;
  if (!mf.Load() || FAILED(mf.Startup(MF_VERSION, MFSTARTUP_LITE))) return nullptr;
  IMFSinkWriter* writer = nullptr;
  IMFMediaType* output = nullptr;
  IMFMediaType* input = nullptr;
  DWORD stream = 0;
  bool ok = false;
  do {
    if (FAILED(mf.CreateSinkWriterFromURL(path.c_str(), nullptr, nullptr, &writer))) break;
    if (FAILED(mf.CreateMediaType(&output))) break;
    output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    output->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_WMV3);
    output->SetUINT32(MF_MT_AVG_BITRATE, kBitRate);
    output->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    MFSetAttributeSize(output, MF_MT_FRAME_SIZE, UINT32(width), UINT32(height));
    MFSetAttributeRatio(output, MF_MT_FRAME_RATE, UINT32(slotsPerSecond), 1);
    MFSetAttributeRatio(output, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    if (FAILED(writer->AddStream(output, &stream))) break;
    if (FAILED(mf.CreateMediaType(&input))) break;
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    input->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    input->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(width * 4));
    MFSetAttributeSize(input, MF_MT_FRAME_SIZE, UINT32(width), UINT32(height));
    MFSetAttributeRatio(input, MF_MT_FRAME_RATE, UINT32(slotsPerSecond), 1);
    MFSetAttributeRatio(input, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    // Fails where the platform has no encoder for the output type.
    if (FAILED(writer->SetInputMediaType(stream, input, nullptr))) break;
    if (FAILED(writer->BeginWriting())) break;
    ok = true;
  } while (false);
  Release(input);
  Release(output);
  if (!ok) {
    Release(writer);
    mf.Shutdown();
    DeleteFileW(path.c_str());  // nothing half-made is left behind
    return nullptr;
  }
  return std::make_unique<WmvSink>(std::move(mf), writer, stream, width, height, slotsPerSecond, path);
}

}  // namespace kestrin::tamso
