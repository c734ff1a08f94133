#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_dialogs.h"
#include "capture/capture_names.h"
#include "capture/null_video_writer.h"
#include "capture/preview.h"
#include "capture/video_recording.h"
#include "platform/files.h"
#include "tests/support/narrow.h"

namespace kestrin::capture {
namespace {


TEST(CaptureTypeCodes, ComeFromTheExtensionOfTheChosenName) {
  struct Case {
    const char16_t* name;
    int image;
    int video;
  } cases[] = {
      {u"C:\\p\\Screen01.jpg", 3, 0},  {u"C:\\p\\Screen01.JPG", 3, 0},   {u"C:\\p\\a.jpeg", 1, 0},
      {u"C:\\p\\a.gif", 2, 0},         {u"C:\\p\\a.Png", 4, 0},          {u"C:\\p\\a.bmp", 1, 0},
      {u"C:\\p\\noextension", 1, 0},   {u"C:\\my.dir\\noextension", 1, 0}, {u"C:\\v\\Video01.wmv", 1, 1},
      {u"C:\\v\\Video01.AVI", 1, 0},   {u"C:\\v\\a.WmV", 1, 1},          {u"C:\\v\\a.png.wmv", 1, 1},
      {u"", 1, 0},                     {u"C:\\v\\a.", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_EQ(ImageTypeCode(c.name), c.image);
    EXPECT_EQ(VideoTypeCode(c.name), c.video);
  }
}

TEST(CaptureNames, ProposeTheFirstFreeNumberWithoutTheExtension) {
  std::set<std::u16string> existing = {u"D:\\pics\\Screen01.bmp", u"D:\\pics\\Screen02.bmp", u"D:\\pics\\Screen04.bmp",
                                       u"D:\\pics\\Screen03.png", u"D:\\pics\\Video01.avi"};
  auto exists = [&](const std::u16string& p) { return existing.count(p) > 0; };
  EXPECT_EQ(ProposeName(u"D:\\pics\\", u"Screen", u"bmp", exists), u"D:\\pics\\Screen03");
  EXPECT_EQ(ProposeName(u"D:\\pics\\", u"Screen", u"png", exists), u"D:\\pics\\Screen01");
  EXPECT_EQ(ProposeName(u"D:\\pics\\", u"Video", u"avi", exists), u"D:\\pics\\Video02");
  // All 99 taken: the 99th stays.
  EXPECT_EQ(ProposeName(u"D:\\x\\", u"Screen", u"gif", [](const std::u16string&) { return true; }), u"D:\\x\\Screen99");
}

TEST(CapturePreview, QuarterSizeInTheLowerLeftCorner) {
  struct Case {
    int w, h, zoom;
    PreviewRect expected;
  } cases[] = {
      {240, 320, 100, {10, 230, 70, 310}},
      {240, 320, 200, {20, 460, 140, 620}},
      {240, 320, 50, {5, 115, 35, 155}},
      {176, 220, 70, {7, 109, 37, 147}},  // 123 x 154, margin 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(PreviewRectangle(c.w, c.h, c.zoom), c.expected);
  }
}

// The file system of the dialogs' tests.
class FakeFiles final : public CaptureFileSystem {
 public:
  std::set<std::u16string> files;
  std::set<std::u16string> folders;
  std::u16string pictures = u"C:\\Users\\me\\Pictures";
  bool FileExists(const std::u16string& p) const override { return files.count(p) > 0; }
  bool FolderExists(const std::u16string& p) const override { return folders.count(p) > 0; }
  std::u16string PicturesFolder() const override { return pictures; }
};

class FakeDialog final : public SaveFileDialog {
 public:
  SaveDialogAnswer answer;
  std::vector<SaveDialogRequest> asked;
  SaveDialogAnswer Ask(const SaveDialogRequest& r) override {
    asked.push_back(r);
    return answer;
  }
};

TEST(CaptureDialogs, ImageDialogProposesNumberedNameAndFollowsTheAnswer) {
  FakeFiles fs;
  fs.folders = {u"D:\\shots\\", u"E:\\other\\"};
  fs.files = {u"D:\\shots\\Screen01.bmp", u"D:\\shots\\Screen02.bmp"};
  FakeDialog dialog;
  dialog.answer = {true, 3, u"E:\\other\\mine.GIF"};
  std::u16string folder = u"D:\\shots\\";
  int type = 1;
  auto chosen = AskImageFileName(dialog, fs, folder, type);
  ASSERT_EQ(dialog.asked.size(), 1u);
  const SaveDialogRequest& r = dialog.asked[0];
  EXPECT_EQ(r.proposedName, u"D:\\shots\\Screen03");
  EXPECT_EQ(r.title, u"Save Image As");
  EXPECT_EQ(r.selectedFilter, 1);
  EXPECT_EQ(r.defaultExtension, u"bmp");
  ASSERT_EQ(r.filters->size(), 4u);
  EXPECT_EQ((*r.filters)[1].text, u"JPG Files(*.jpg)");
  EXPECT_EQ((*r.filters)[3].pattern, u"*.png");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, u"E:\\other\\mine.GIF");
  EXPECT_EQ(folder, u"E:\\other\\");
  EXPECT_EQ(type, 3);
}

TEST(CaptureDialogs, CancellingKeepsTheFilterChoiceButNothingElse) {
  FakeFiles fs;
  fs.folders = {u"D:\\shots\\"};
  FakeDialog dialog;
  dialog.answer = {false, 4, u""};
  std::u16string folder = u"D:\\shots\\";
  int type = 2;
  EXPECT_FALSE(AskImageFileName(dialog, fs, folder, type));
  EXPECT_EQ(type, 4);
  EXPECT_EQ(folder, u"D:\\shots\\");
  EXPECT_EQ(dialog.asked[0].proposedName, u"D:\\shots\\Screen01");
  EXPECT_EQ(dialog.asked[0].defaultExtension, u"jpg");
  EXPECT_EQ(dialog.asked[0].selectedFilter, 2);
}

TEST(CaptureDialogs, AMissingFolderIsReplacedByThePicturesFolderFirst) {
  FakeFiles fs;
  fs.folders = {u"C:\\Users\\me\\Pictures\\"};
  fs.files = {u"C:\\Users\\me\\Pictures\\Screen01.png"};
  FakeDialog dialog;
  dialog.answer = {false, 4, u""};
  std::u16string folder = u"Q:\\gone\\";
  int type = 4;
  AskImageFileName(dialog, fs, folder, type);
  EXPECT_EQ(folder, u"C:\\Users\\me\\Pictures\\");
  EXPECT_EQ(dialog.asked[0].proposedName, u"C:\\Users\\me\\Pictures\\Screen02");

  // Neither folder exists: the bare stem.
  fs.folders.clear();
  folder = u"Q:\\gone\\";
  AskImageFileName(dialog, fs, folder, type);
  EXPECT_EQ(dialog.asked[1].proposedName, u"Screen");
}

TEST(CaptureDialogs, VideoDialogAlwaysOpensOnAviAndStoresTheReportedFilter) {
  FakeFiles fs;
  fs.folders = {u"D:\\v\\"};
  fs.files = {u"D:\\v\\Video01.avi"};
  FakeDialog dialog;
  dialog.answer = {true, 2, u"D:\\v\\clip.wmv"};
  std::u16string folder = u"D:\\v\\";
  int type = 2;  // the WMV extension is proposed, but the AVI filter is selected
  fs.files.insert(u"D:\\v\\Video01.wmv");
  auto chosen = AskVideoFileName(dialog, fs, folder, type);
  const SaveDialogRequest& r = dialog.asked[0];
  EXPECT_EQ(r.title, u"Save Video As");
  EXPECT_EQ(r.selectedFilter, 1);
  EXPECT_EQ(r.defaultExtension, u"avi");
  EXPECT_EQ(r.proposedName, u"D:\\v\\Video02");
  ASSERT_EQ(r.filters->size(), 2u);
  EXPECT_EQ((*r.filters)[0].text, u"AVI Files (*.avi)");
  EXPECT_EQ((*r.filters)[1].text, u"WMV Files(*.wmv)");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(VideoTypeCode(*chosen), 1);

  type = 1;
  fs.files = {u"D:\\v\\Video01.avi"};
  dialog.answer = {false, 1, u""};
  EXPECT_FALSE(AskVideoFileName(dialog, fs, folder, type));
  EXPECT_EQ(dialog.asked[1].proposedName, u"D:\\v\\Video02");
}

// A video module whose calls are recorded.
struct ModuleLog {
  std::vector<std::string> calls;
  int loads = 0;
  int unloads = 0;
  int startResult = 0;
  std::uint32_t startError = 0;
  VideoEnd end;
  bool available = true;
};

class LoggingWriter final : public VideoWriter {
 public:
  explicit LoggingWriter(ModuleLog& log) : log_(log) {}
  ~LoggingWriter() override { ++log_.unloads; }
  int StartVideoCapture(int type, const std::u16string& path, int w, int h, int bpp,
                        std::uint32_t* error) override {
    log_.calls.push_back("start " + std::to_string(type) + " " + plat::ToUtf8(path) + " " + std::to_string(w) + "x" +
                         std::to_string(h) + " " + std::to_string(bpp));
    *error = log_.startError;
    return log_.startResult;
  }
  void AppendFrame(int w, int h, const void*) override {
    log_.calls.push_back("frame " + std::to_string(w) + "x" + std::to_string(h));
  }
  VideoEnd EndVideoCapture() override {
    log_.calls.push_back("end");
    return log_.end;
  }

 private:
  ModuleLog& log_;
};

class LoggingModule final : public VideoModule {
 public:
  explicit LoggingModule(ModuleLog& log) : log_(log) {}
  std::unique_ptr<VideoWriter> Load() override {
    if (!log_.available) return nullptr;
    ++log_.loads;
    return std::make_unique<LoggingWriter>(log_);
  }

 private:
  ModuleLog& log_;
};

TEST(VideoRecordingState, StartAppendStopAndRestart) {
  ModuleLog log;
  LoggingModule module(log);
  std::uint16_t pixels[4] = {};
  {
    VideoRecording rec(module);
    rec.Append(240, 320, pixels);  // nothing runs: no call
    ASSERT_TRUE(rec.Start(0, u"C:\\v\\日本.avi", 240, 320).started);
    rec.Append(240, 320, pixels);
    rec.Append(320, 240, pixels);  // the screen turned: its own size goes to the module
    ASSERT_TRUE(rec.Start(1, u"C:\\v\\видео.wmv", 320, 240).started);  // stops the first
    EXPECT_EQ(log.unloads, 1);
  }  // destroyed while recording: stopped
  // The names reach the module as they are, not through the code page.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0 C:\\v\\日本.avi 240x320 16", "frame 240x320",
                                                 "frame 320x240", "end", "start 1 C:\\v\\видео.wmv 320x240 16",
                                                 "end"}));
  EXPECT_EQ(log.loads, 2);
  EXPECT_EQ(log.unloads, 2);
}

TEST(VideoRecordingState, AFailedStartLeavesNothingRunning) {
  ModuleLog log;
  LoggingModule module(log);
  VideoRecording rec(module);
  log.startResult = kVideoStartCannotCreate;
  log.startError = 5;
  VideoStartResult r = rec.Start(0, u"x.avi", 240, 320);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.CannotCreateFile()) << "told apart from a missing module";
  EXPECT_EQ(r.systemError, 5u);
  EXPECT_FALSE(rec.IsRunning());
  EXPECT_EQ(log.unloads, 1);  // released without End
  log.startResult = kVideoStartNoEncoder;
  EXPECT_FALSE(rec.Start(0, u"x.avi", 240, 320).CannotCreateFile());
  log.available = false;
  r = rec.Start(0, u"x.avi", 240, 320);
  EXPECT_TRUE(!r.started && r.moduleMissing && !r.CannotCreateFile());
  NullVideoModule none;
  VideoRecording without(none);
  EXPECT_TRUE(without.Start(0, u"x.avi", 240, 320).moduleMissing);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0 x.avi 240x320 16", "start 0 x.avi 240x320 16"}));
}

TEST(VideoRecordingState, TheStopSaysWhatTheFileKept) {
  ModuleLog log;
  LoggingModule module(log);
  VideoRecording rec(module);
  EXPECT_FALSE(rec.Stop().cutShort);  // nothing runs
  ASSERT_TRUE(rec.Start(0, u"x.avi", 240, 320).started);
  log.end = VideoEnd{true, 7250, 112};
  VideoEnd end = rec.Stop();
  EXPECT_TRUE(end.cutShort);
  EXPECT_EQ(end.keptMs, 7250u);
  EXPECT_EQ(end.systemError, 112u);
  EXPECT_FALSE(rec.IsRunning());
}

TEST(VideoRecordingClock, ElapsedTimeAsShown) {
  const struct {
    std::uint64_t ms;
    const char16_t* text;
  } rows[] = {{0, u"0:00"}, {999, u"0:00"}, {12000, u"0:12"}, {65500, u"1:05"}, {3600000, u"1:00:00"},
              {3725000, u"1:02:05"}};
  for (const auto& r : rows) EXPECT_EQ(RecordingClock(r.ms), r.text) << r.ms;
  EXPECT_EQ(RecordingTitle(12000), u"Recording 0:12");
}

class FakeCommandUi final : public VideoCommandUi {
 public:
  std::optional<std::u16string> name;
  bool startWorks = true;
  bool answerYes = false;
  bool recording = false;
  std::vector<std::string> log;

  std::optional<std::u16string> AskVideoName() override {
    log.push_back("ask");
    return name;
  }
  bool StartRecording(int type, const std::u16string& n) override {
    log.push_back("start " + std::to_string(type) + " " + Narrow(n));
    recording = startWorks;
    return startWorks;
  }
  void StopRecording() override {
    log.push_back("stop");
    recording = false;
  }
  bool IsRecording() const override { return recording; }
  void ShowRecording(bool on) override { log.push_back(on ? "shown recording" : "shown idle"); }
  bool AskPlay(const std::u16string& prompt) override {
    log.push_back("prompt " + Narrow(prompt));
    return answerYes;
  }
  void Play(const std::u16string& n) override { log.push_back("play " + Narrow(n)); }
};

TEST(VideoRecordCommand, StartsAfterTheDialogAndStopsWithThePlayPrompt) {
  FakeCommandUi ui;
  std::u16string remembered;
  ui.name = std::nullopt;  // cancelled: nothing starts
  RunVideoRecordCommand(ui, remembered);
  ui.name = u"D:\\v\\Video01.WMV";
  ui.startWorks = false;  // the module is missing: state unchanged, the next click asks again
  RunVideoRecordCommand(ui, remembered);
  EXPECT_TRUE(remembered.empty());
  ui.startWorks = true;
  ui.name = u"D:\\v\\Video01.avi";
  RunVideoRecordCommand(ui, remembered);
  EXPECT_EQ(remembered, u"D:\\v\\Video01.avi");
  RunVideoRecordCommand(ui, remembered);  // stop, No
  ui.name = u"D:\\v\\clip";
  RunVideoRecordCommand(ui, remembered);
  ui.answerYes = true;
  RunVideoRecordCommand(ui, remembered);  // stop, Yes
  EXPECT_EQ(ui.log, (std::vector<std::string>{
                        "ask", "ask", "start 1 D:\\v\\Video01.WMV", "ask", "start 0 D:\\v\\Video01.avi",
                        "shown recording", "stop", "shown idle", "prompt Do you want to play the video? \n\n(D:\\v\\Video01.avi)",
                        "ask", "start 0 D:\\v\\clip", "shown recording", "stop", "shown idle",
                        "prompt Do you want to play the video? \n\n(D:\\v\\clip)", "play D:\\v\\clip"}));
}

}  // namespace
}  // namespace kestrin::capture
