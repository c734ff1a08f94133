#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "transfer/drop_texts.h"

namespace kestrin {
namespace {


TEST(DropTexts, PerFileTexts) {
  struct Row {
    const char* name;
    std::u16string path;
    std::u16string extension, fileName, handsetPath, source, handsetFolder;
  };
  const Row rows[] = {
      {"mapped", u"C:\\Data\\photo.jpg", u"jpg", u"photo.jpg", u"\\My Pictures\\photo.jpg",
       u"Data", u"My Pictures"},
      {"case counts", u"C:\\Data\\photo.JPG", u"JPG", u"photo.JPG", u"\\My Documents\\photo.JPG",
       u"Data", u"My Documents"},
      {"dot in a folder", u"C:\\Release.old\\README", u"old\\README", u"README",
       u"\\My Documents\\README", u"Release.old", u"My Documents"},
      {"drive root", u"C:\\boot.ini", u"ini", u"boot.ini", u"\\My Documents\\boot.ini", u"",
       u"My Documents"},
      {"no separator", u"notes.txt", u"txt", u"notes.txt", u"\\My Documents\\notes.txt", u"",
       u"My Documents"},
      {"no dot", u"README", u"README", u"README", u"\\My Documents\\README", u"",
       u"My Documents"},
      {"nested handset folder", u"\\\\server\\share\\song.mp3", u"mp3", u"song.mp3",
       u"\\Storage Card\\Music\\song.mp3", u"share", u"Music"},
  };
  AppSettings settings;  // defaults: Default_DropFolder "My Documents"
  settings.dropFolders = {{u"jpg", u"My Pictures"}, {u"mp3", u"Storage Card\\Music"}};
  for (const Row& row : rows) {
    DropTexts t = MakeDropTexts(row.path, settings);
    EXPECT_EQ(row.extension, t.extension) << row.name;
    EXPECT_EQ(row.fileName, t.name) << row.name;
    EXPECT_EQ(row.handsetPath, t.handsetPath) << row.name;
    EXPECT_EQ(row.source, t.sourceFolder) << row.name;
    EXPECT_EQ(row.handsetFolder, t.handsetFolder) << row.name;
  }
}

TEST(DropTexts, EmptyHandsetFolderAndLongPaths) {
  AppSettings settings;
  settings.Default_DropFolder.clear();
  DropTexts t = MakeDropTexts(u"C:\\a\\b.txt", settings);
  EXPECT_EQ(u"\\\\b.txt", t.handsetPath);
  EXPECT_EQ(u"", t.handsetFolder);

  // Long handset paths are kept whole rather than cut into another name.
  std::u16string longName(300, u'x');
  settings.Default_DropFolder = u"My Documents";
  t = MakeDropTexts(u"C:\\a\\" + longName, settings);
  EXPECT_EQ(u"\\My Documents\\" + longName, t.handsetPath);
}

}  // namespace
}  // namespace kestrin
