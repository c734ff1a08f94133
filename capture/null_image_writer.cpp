#include "capture/null_image_writer.h"

namespace kestrin::capture {

std::unique_ptr<ImageModule> NullImageWriter::Load() { return nullptr; }

}  // namespace kestrin::capture
