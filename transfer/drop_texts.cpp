#include "transfer/drop_texts.h"

#include "config/settings.h"
#include "transfer/put_file_failure.h"

namespace kestrin {

std::u16string DropExtension(std::u16string_view path) {
  std::size_t dot = path.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? path : path.substr(dot + 1));
}

std::u16string DropName(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string HoldingFolderName(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  if (slash == std::u16string_view::npos) return {};
  std::u16string_view folder = path.substr(0, slash);
  std::size_t parent = folder.rfind(u'\\');
  if (parent == std::u16string_view::npos) return {};
  return std::u16string(folder.substr(parent + 1));
}

DropTexts MakeDropTexts(std::u16string_view droppedPath, const DropFolderLookup& folderFor) {
  DropTexts t;
  t.extension = DropExtension(droppedPath);
  t.name = DropName(droppedPath);
  // Kept whole however long: a cut path would store the file under another name.
  std::u16string folder = folderFor(t.extension);
  t.handsetPath.reserve(folder.size() + t.name.size() + 2);
  t.handsetPath.push_back(u'\\');
  t.handsetPath.append(folder);
  t.handsetPath.push_back(u'\\');
  t.handsetPath.append(t.name);
  t.sourceFolder = HoldingFolderName(droppedPath);
  t.handsetFolder = HoldingFolderName(t.handsetPath);
  return t;
}

DropTexts MakeDropTexts(std::u16string_view droppedPath, const AppSettings& settings) {
  return MakeDropTexts(droppedPath,
                       [&settings](std::u16string_view ext) { return settings.DropFolderFor(ext); });
}

namespace {

std::u16string Lower(std::u16string_view t) {
  std::u16string out(t);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return out;
}

// A reply on one line: CR LF and LF become single spaces, the last one dropped.
std::u16string OneLine(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\r') continue;
    if (c == u'\n') {
      if (!out.empty() && out.back() != u' ') out += u' ';
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

}  // namespace

bool ReplySaysFull(int code, std::u16string_view text) {
  if (code == 452 || code == 552) return true;
  std::u16string t = Lower(text);
  for (std::u16string_view words : {u"no space", u"disk full", u"not enough space",
                                    u"insufficient storage", u"quota"})
    if (t.find(words) != std::u16string::npos) return true;
  return false;
}

Failure DropFailure(std::u16string_view name, DropFailureReason reason, std::u16string_view reply,
                    bool partLeft, bool notTried) {
  Failure f;
  const bool cancelled = reason == DropFailureReason::Cancelled;
  f.what = std::u16string(kDropWindowTitle) + (cancelled ? u" cancelled: " : u" failed: ");
  f.what.append(name);
  std::u16string todo;
  switch (reason) {
    case DropFailureReason::Refused:
      f.why = OneLine(reply);
      todo = u"Check that the handset is connected and its file service is running, then drop the "
             u"file again.";
      break;
    case DropFailureReason::HandsetFull:
      f.why = kHandsetFullText;
      todo = u"Make room on the handset, then drop the file again.";
      break;
    case DropFailureReason::NameNotStorable:
      f.why = kNameNotStorableText;
      todo = u"Rename the file with Latin letters only, then drop it again.";
      break;
    case DropFailureReason::Unreadable:
      f.why = OneLine(reply) + u": the file cannot be read on this computer";
      todo = u"Check that the file exists and can be opened, then drop it again.";
      break;
    case DropFailureReason::PathTooLong:
      f.why = u"its path is longer than 259 characters";
      todo = u"Move or rename the file so that its path is shorter, then drop it again.";
      break;
    case DropFailureReason::Cancelled:
      f.why = u"Cancel was pressed.";
      break;
  }
  if (partLeft) todo = u"A part of the file may be left on the handset. " + todo;
  if (notTried) todo += u" The files after it were not copied.";
  while (!todo.empty() && todo.front() == u' ') todo.erase(0, 1);
  f.todo = todo;
  return f;
}

}  // namespace kestrin
