// Where the user keeps pictures: the default ImageFolder when the settings name none.
#pragma once

#include <string>

namespace kestrin {

class PictureFolder {
 public:
  virtual ~PictureFolder() = default;
  // The folder without a trailing separator, or empty when it cannot be found.
  virtual std::u16string Path() const = 0;
};

// The system's answer: the shell's special folder for pictures on Windows; XDG_PICTURES_DIR or
// ~/Pictures elsewhere.
class SystemPictureFolder final : public PictureFolder {
 public:
  std::u16string Path() const override;
};

// One process-wide instance of SystemPictureFolder.
const PictureFolder& TheSystemPictureFolder();

}  // namespace kestrin
