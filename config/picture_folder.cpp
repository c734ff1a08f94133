#include "config/picture_folder.h"

#include "platform/user_folders.h"

namespace kestrin {

std::u16string SystemPictureFolder::Path() const { return plat::PicturesFolder(); }

const PictureFolder& TheSystemPictureFolder() {
  static const SystemPictureFolder folder;
  return folder;
}

}  // namespace kestrin
