#include "transfer/put_file_failure.h"

namespace kestrin {

using Fault = RapiBridge::PutFileFault;

std::u16string PutFileFaultText(Fault fault, std::u16string_view handsetPath) {
  switch (fault) {
    case Fault::None:
    case Fault::Stopped: return {};
    case Fault::HandsetFull: return kHandsetFullText;
    case Fault::LocalUnopenable: return u"the file cannot be opened on this computer";
    case Fault::LocalReadFailed: return u"reading the file on this computer failed part way";
    case Fault::HandsetRefused:
      return u"the handset refused to create " + std::u16string(handsetPath);
  }
  return {};
}

Failure DropFileFailure(std::u16string_view name, std::u16string_view handsetPath, Fault fault,
                        std::uint32_t notTried) {
  Failure f;
  f.what = u"Copy to mobile device failed: " + std::u16string(name);
  f.why = PutFileFaultText(fault, handsetPath);
  switch (fault) {
    case Fault::HandsetFull: f.todo = u"Make room on the handset, then drop the file again."; break;
    case Fault::HandsetRefused: f.todo = u"Check that the folder exists on the handset."; break;
    default: f.todo = u"Check that the file can be read, then drop it again."; break;
  }
  if (notTried == 1) f.todo += u" The file dropped after it was not copied.";
  else if (notTried > 1) f.todo += u" The files dropped after it were not copied.";
  return f;
}

}  // namespace kestrin
