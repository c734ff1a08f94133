// The image module as a service: gravo.dll in the product, loaded for one save at a time.
#pragma once

#include <string>

namespace kestrin::capture {

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // Loads the module, writes `bitmap` (the platform's bitmap handle) to `path` (8-bit, the
  // system's code page) with the module's type code, and unloads it. False only when the module
  // or its export is missing; what the module does with the file is its own affair.
  virtual bool Save(const std::string& path, int typeCode, void* bitmap) = 0;
};

}  // namespace kestrin::capture
