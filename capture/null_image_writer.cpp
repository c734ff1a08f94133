#include "capture/null_image_writer.h"

namespace kestrin::capture {

bool NullImageWriter::Save(const std::string&, int, void*) { return false; }

}  // namespace kestrin::capture
