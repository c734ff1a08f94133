// An image writer for a build without the image module: every save finds it missing.
#pragma once

#include "capture/image_writer.h"

namespace kestrin::capture {

class NullImageWriter final : public ImageWriter {
 public:
  bool Save(const std::string& path, int typeCode, void* bitmap) override;
};

}  // namespace kestrin::capture
