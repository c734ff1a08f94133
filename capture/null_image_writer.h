// An image writer for a build without the image module: every save finds it missing.
#pragma once

#include "capture/image_writer.h"

namespace kestrin::capture {

class NullImageWriter final : public ImageWriter {
 public:
  std::unique_ptr<ImageModule> Load() override;
};

}  // namespace kestrin::capture
