#include "skin/skin_commands.h"

#include "commands/command_ids.h"
#include "platform/files.h"
#include "skin/skin_text.h"

namespace kestrin {
namespace {

constexpr std::size_t kMaxKeyText = 255;

struct NamedKey {
  const char16_t* name;
  std::uint32_t key;
};
constexpr NamedKey kNamedKeys[] = {
    {u"soft1", 112}, {u"soft2", 113}, {u"talk", 114},         {u"end", 115},
    {u"home", 123},  {u"back", 27},   {u"Speakerphone", 127},
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool IsNameInsideFolder(std::u16string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.find(u':') != std::u16string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    // The platform drops trailing dots and spaces of a step, so ". ." or "..." climb like "..".
    int dots = 0;
    bool onlyDotsAndSpaces = true;
    for (std::size_t i = start; i < end; ++i) {
      if (name[i] == u'.') {
        ++dots;
      } else if (name[i] != u' ') {
        onlyDotsAndSpaces = false;
      }
    }
    if (onlyDotsAndSpaces && dots >= 2) return false;
    start = end + 1;
  }
  return true;
}

std::uint32_t SkinKeyCode(std::u16string_view k) {
  if (k.size() >= 2 && k[0] == u'0' && k[1] == u'x') {
    std::uint64_t value = 0;
    for (std::size_t i = 2; i < k.size(); ++i) {
      const char16_t c = k[i];
      int d;
      if (c >= u'0' && c <= u'9') {
        d = c - u'0';
      } else if (c >= u'a' && c <= u'f') {
        d = c - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        d = c - u'A' + 10;
      } else {
        break;
      }
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;  // saturates like the C library's reader
    }
    return static_cast<std::uint32_t>(value);
  }
  return k.empty() ? 0 : k.front();
}

void RunSkinCommand(std::u16string_view command, SkinCommandTarget& target) {
  if (StartsWithNoCase(command, u"Key:")) {
    const std::uint32_t key = SkinKeyCode(command.substr(4, kMaxKeyText));
    if ((key & 0xFFFF) != 0) target.PressKey(key);
    return;
  }
  if (StartsWithNoCase(command, u"LoadSkin:")) {
    std::u16string_view name = command.substr(9);
    if (IsNameInsideFolder(name)) target.LoadSkin(std::u16string(name));
    return;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (EqualsNoCase(command, k.name)) {
      target.PressKey(k.key);
      return;
    }
  }
  if (EqualsNoCase(command, u"menu")) {
    target.ShowContextMenuAtCursor();
  } else if (EqualsNoCase(command, u"close")) {
    target.CloseFrame();
  } else if (EqualsNoCase(command, u"exit")) {
    target.RunFrameCommand(ID_APP_EXIT);
  } else if (EqualsNoCase(command, u"Maximize")) {
    target.MaximizeFrame();
  } else if (EqualsNoCase(command, u"Minimize")) {
    if (target.IsFullScreen()) target.RestoreFrame();
    target.MinimizeFrame();
  } else if (EqualsNoCase(command, u"ShowMenu")) {
    target.RunFrameCommand(ID_SHOW_SKIN);
  }
}

void RunButton(const SkinButton& button, SkinCommandTarget& target) {
  if (!StartsWithNoCase(button.action, u"RUN")) {
    RunSkinCommand(button.command, target);
    return;
  }
  if (StartsWithNoCase(button.runat, u"Desktop")) {
    if (StartsWithNoCase(button.command, u"brelt")) {
      target.RunFrameCommand(ID_BRELT);
    } else if (IsNameInsideFolder(button.command)) {
      target.RunOnDesktop(plat::JoinPath(target.ProgramFolder(), button.command));
    }
    return;
  }
  if (target.IsConnected()) target.SendRunCommand(button.command);
}

}  // namespace kestrin
