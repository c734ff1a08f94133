#include <windows.h>
#include <shlobj.h>

#include "platform/user_folders.h"
#include "platform/wide_text.h"

namespace kestrin::plat {

std::u16string PicturesFolder() {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, buf)))
    return {};
  std::u16string path(Utf16(buf));
  // A drive root keeps its backslash ("C:\"); any other folder loses a trailing one.
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

}  // namespace kestrin::plat
