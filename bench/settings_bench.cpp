// AppSettings::Load and Save over a full Kestrin.ini (every key, four drop-folder types, comments),
// against the baseline of reading, and of rewriting, the same bytes once with the platform file
// calls in the same run. Also the same writes made one IniFile call each (one rewrite per key),
// which Save avoids by batching.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "config/ini_file.h"
#include "config/settings.h"
#include "platform/files.h"

namespace kestrin {
namespace {

const std::string kFile =
    "; Kestrin settings\r\n[Varlo]\r\nVersion=1\r\nVersion_Mobile=7000201\r\nMobileName=My Phone\r\n"
    "Zoom=150\r\nZoomOnMaximized=200\r\nSide=1\r\nTopMost=1\r\nBackColor=FF8000\r\n"
    "ScaleFilter=1\r\nConnectionTimeout=2\r\nKeyInput=1\r\nKeySound=0\r\nImageType=2\r\n"
    "VideoType=1\r\nImageFolder=C:\\Users\\me\\Pictures\\\r\nAutoConnect=1\r\nDropFileRun=1\r\n"
    "DropFileType=Pictures,Music,Video,Docs\r\nPictures=jpg,jpeg,gif,png,bmp\r\n"
    "Pictures_DropFolder=\\My Documents\\My Pictures\r\nMusic=mp3,wma,wav\r\n"
    "Music_DropFolder=\\My Documents\\My Music\r\nVideo=wmv,avi,3gp,mp4\r\n"
    "Video_DropFolder=\\My Documents\\My Videos\r\nDocs=txt,doc,xls,pdf\r\n"
    "Default_DropFolder=My Documents\r\nSkinFile=skins\\phone.xml\r\nShowSkin=1\r\nShowMenu=1\r\n"
    "IP_Mobile=169.254.2.1\r\nIP_Mobile0=192.168.1.20\r\nIP_Mobile1=169.254.2.1\r\n"
    "IP_Mobile2=10.0.0.5\r\nIP_Mobile3=169.254.2.1\r\nIP_Mobile4=169.254.2.1\r\n"
    "ConnectWithIP=0\r\nPort_Mobile=1004\r\nPort_Desktop=1004\r\nxpos=120\r\nypos=80\r\n"
    "ShowToolbar=1\r\nrotate=0\r\nrotateangle=270\r\nMobileClient=0\r\n";

std::u16string BenchPath() {
  static const std::u16string path =
      (std::filesystem::temp_directory_path() / "kestrin-settings-bench.ini").u16string();
  return path;
}

void ResetFile() { plat::WriteWholeFile(BenchPath(), kFile.data(), kFile.size()); }

void BM_ReadFileBaseline(benchmark::State& state) {
  ResetFile();
  for (auto _ : state) benchmark::DoNotOptimize(plat::ReadWholeFile(BenchPath()));
}
BENCHMARK(BM_ReadFileBaseline);

void BM_Load(benchmark::State& state) {
  ResetFile();
  AppSettings s;
  for (auto _ : state) {
    s.Load(BenchPath());
    benchmark::DoNotOptimize(s.Zoom);
  }
}
BENCHMARK(BM_Load);

void BM_WriteFileBaseline(benchmark::State& state) {
  for (auto _ : state) plat::WriteWholeFile(BenchPath(), kFile.data(), kFile.size());
}
BENCHMARK(BM_WriteFileBaseline);

void BM_Save(benchmark::State& state) {
  ResetFile();
  AppSettings s;
  s.Load(BenchPath());
  for (auto _ : state) benchmark::DoNotOptimize(s.Save(BenchPath()));
}
BENCHMARK(BM_Save);

// The 24 keys of Save written one call each, every call a rewrite of the file.
void BM_SaveKeyByKey(benchmark::State& state) {
  ResetFile();
  for (auto _ : state) {
    IniFile ini(BenchPath());
    for (int i = 0; i < 24; ++i) ini.WriteInt(u"Varlo", u"Zoom", 100 + i);
  }
}
BENCHMARK(BM_SaveKeyByKey);

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
