// Save Screen to File's worker: the module runs off the calling thread on the copy it was
// given, is unloaded there, and a failed save reaches the failure sink with what, why and what
// to do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "capture/image_save.h"
#include "platform/files.h"
#include "tests/support/failure_log.h"

namespace kestrin::capture {
namespace {

// What the module was given and which threads it ran on. The test owns it and the module only
// refers to it, because the module is already destroyed when the test looks.
struct Seen {
  std::thread::id saveThread, unloadThread;
  std::u16string path;
  int typeCode = 0;
  std::vector<std::uint8_t> pixels;
};

class FakeModule final : public ImageModule {
 public:
  FakeModule(Seen& seen, ImageSaveResult answer) : seen_(seen), answer_(std::move(answer)) {}
  // The destructor stands for the unloading of the module, so the thread that destroys the object
  // is the one recorded.
  ~FakeModule() override { seen_.unloadThread = std::this_thread::get_id(); }
  ImageSaveResult Save(const ScreenCopy& screen, const std::u16string& path, int typeCode) override {
    seen_.saveThread = std::this_thread::get_id();
    seen_.path = path;
    seen_.typeCode = typeCode;
    // The pixels are copied here so that they can be compared after the save has ended.
    seen_.pixels = screen.pixels;
    return answer_;
  }
  void* EncodePng(void*) override { return nullptr; }

 private:
  Seen& seen_;
  ImageSaveResult answer_;
};

// A 4 by 2 screen at 16 bits per pixel, filled with a known pattern so that a blank or shifted
// copy would not compare equal.
ScreenCopy SmallScreen() {
  DisplayBuffer buffer;
  EXPECT_TRUE(buffer.Open(4, 2, 16));
  ScreenCopy copy = CopyScreen(buffer);
  // The multiplication is cut to a byte: index 3 gives 21, while index 37 would give 259 and be
  // stored as 3.
  for (std::size_t i = 0; i < copy.pixels.size(); ++i) copy.pixels[i] = std::uint8_t(i * 7);
  return copy;
}

TEST(ImageSaver, SavesTheCopyOnAWorkerAndUnloadsTheModuleThere) {
  FailureLog failures;
  Seen seen;
  ScreenCopy screen = SmallScreen();
  // Taken before the screen is moved into Start, since the moved-from copy can no longer serve as
  // the expected value.
  const std::vector<std::uint8_t> pixels = screen.pixels;
  {
    ImageSaver saver(failures);
    saver.Start(std::make_unique<FakeModule>(seen, ImageSaveResult{}), std::move(screen), u"C:\\p\\zdjęcie.png", 4);
    // Fatal on a timeout after ten seconds, because the checks below read what the worker writes
    // into seen.
    ASSERT_TRUE(saver.Done().Wait(10000));
  }
  EXPECT_NE(seen.saveThread, std::this_thread::get_id());
  // The first check only proves that the save left this thread; this one proves that the module
  // was also released on the thread that used it.
  EXPECT_EQ(seen.unloadThread, seen.saveThread);
  EXPECT_EQ(seen.path, u"C:\\p\\zdjęcie.png");
  EXPECT_EQ(seen.typeCode, 4);
  EXPECT_EQ(seen.pixels, pixels);
  EXPECT_TRUE(failures.Reports().empty());
}

TEST(ImageSaver, AFailedSaveIsToldWithItsReasonAndWhatToDo) {
  // Each row pairs a module answer with the two texts expected from it. Code 112 replaces the
  // system's wording with a text of its own, code 5 carries the system's wording into the reason,
  // and the encoder failure has no system text to show.
  struct Case {
    const char* name;
    ImageSaveResult answer;
    const char16_t* why;
    const char16_t* todo;
  } cases[] = {
      {"full disk", {kImageCannotWrite, 112, u"There is not enough space on the disk."}, u"The disk is full.",
       u"Free some space on the disk or choose another folder, then save the screen again."},
      {"folder not writable", {kImageCannotCreate, 5, u"Access denied."},
       u"The file cannot be created in its folder: Access denied.",
       u"Choose a folder you can write to, then save the screen again."},
      {"encoder refused", {kImageEncodeFailed, 0, u""}, u"The picture could not be encoded.",
       u"Save the screen again; if it fails again, reinstall Kestrin."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailureLog failures;
    Seen seen;
    {
      ImageSaver saver(failures);
      // The answer is copied into the module, so the table row stays intact, and the path holds
      // Cyrillic letters to show that the report keeps them.
      saver.Start(std::make_unique<FakeModule>(seen, c.answer), SmallScreen(), u"D:\\видео.png", 4);
    }  // the destructor waits for the save
    // Read only after the saver's scope has closed; earlier the worker might not have reported
    // yet.
    const std::vector<Failure> reports = failures.Reports();
    ASSERT_EQ(reports.size(), 1u);
    const Failure& f = reports[0];
    EXPECT_EQ(f.what, u"Save Screen to File failed: D:\\видео.png");
    EXPECT_EQ(f.why, c.why);
    EXPECT_EQ(f.todo, c.todo);
  }
}

TEST(ImageSaver, ASecondSaveWaitsForTheFirst) {
  FailureLog failures;
  Seen first, second;
  ImageSaver saver(failures);
  saver.Start(std::make_unique<FakeModule>(first, ImageSaveResult{}), SmallScreen(), u"a.png", 4);
  // Started without waiting for the first. Only this one fails, so the single report below also
  // shows that the two results are not mixed up.
  saver.Start(std::make_unique<FakeModule>(second, ImageSaveResult{kImageCannotWrite, 112, u""}), SmallScreen(),
              u"b.gif", 2);
  // Join covers both saves, after which first and second can be read without racing the worker.
  ASSERT_TRUE(saver.Join(10000));
  EXPECT_EQ(first.path, u"a.png");
  EXPECT_EQ(second.path, u"b.gif");
  const std::vector<Failure> reports = failures.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].what, u"Save Screen to File failed: b.gif");
}

}  // namespace
}  // namespace kestrin::capture
