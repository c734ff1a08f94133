#include "app/ui_state.h"

#include "commands/command_ids.h"

namespace kestrin {

UiStateTable::UiStateTable() {
  const unsigned menuIds[] = {ID_VIEW_TOOLBAR, ID_AUTO_CONNECT,  ID_ALWAYS_ON_TOP, ID_KEYINPUT_DEFAULT,
                              ID_KEYINPUT_CHARACTER, ID_KEYSOUND_MUTE, ID_KEYSOUND_SOFT, ID_KEYSOUND_LOUD,
                              ID_ZOOM_50,      ID_ZOOM_100,      ID_ZOOM_200,      ID_ZOOM_300,      ID_ZOOM_FIT,
                              ID_SHOW_SKIN,    ID_CURSOR_LEFT,   ID_CURSOR_RIGHT,  ID_CURSOR_DISABLE,
                              ID_SHOW_MENU,    ID_KEEP_WINDOW};
  for (unsigned id : menuIds) rows_.push_back({id, kUiMenu, false, true, false});
  rows_.push_back({ID_VIDEO_RECORD, kUiToolbar, false, true, true});
}

UiStateTable::Row* UiStateTable::Find(unsigned id) {
  for (Row& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

const UiStateTable::Row* UiStateTable::Find(unsigned id) const {
  for (const Row& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

void UiStateTable::UpdateFromSettings(const UiSettings& s) {
  SetCheck(ID_VIEW_TOOLBAR, s.ShowToolbar);
  SetCheck(ID_AUTO_CONNECT, s.AutoConnect);
  SetCheck(ID_ALWAYS_ON_TOP, s.TopMost);
  SetCheck(ID_KEYINPUT_DEFAULT, s.KeyInput == 0);
  SetCheck(ID_KEYINPUT_CHARACTER, s.KeyInput != 0);
  SetCheck(ID_KEYSOUND_MUTE, s.KeySound == 0);
  SetCheck(ID_KEYSOUND_SOFT, s.KeySound == 1);
  SetCheck(ID_KEYSOUND_LOUD, s.KeySound == 2);
  SetCheck(ID_ZOOM_50, s.Zoom == 50);
  SetCheck(ID_ZOOM_100, s.Zoom == 100);
  SetCheck(ID_ZOOM_200, s.Zoom == 200);
  SetCheck(ID_ZOOM_300, s.Zoom == 300);
  SetCheck(ID_ZOOM_FIT, s.AtFit);
  SetCheck(ID_SHOW_SKIN, s.ShowSkin);
  SetCheck(ID_CURSOR_LEFT, s.Side == 1);
  SetCheck(ID_CURSOR_RIGHT, s.Side == 2);
  SetCheck(ID_CURSOR_DISABLE, s.Side == 0);
  SetCheck(ID_KEEP_WINDOW, s.KeepWindow);
  SetCheck(ID_SHOW_MENU, s.ShowMenu);
}

void UiStateTable::SetCheck(unsigned commandId, bool checked) {
  Row* r = Find(commandId);
  if (!r || r->checked == checked) return;
  r->checked = checked;
  if (r->elements & kUiToolbar) r->toolbarDirty = true;
}

void UiStateTable::SetEnabled(unsigned commandId, bool enabled) {
  Row* r = Find(commandId);
  if (!r || r->enabled == enabled) return;
  r->enabled = enabled;
  if (r->elements & kUiToolbar) r->toolbarDirty = true;
}

bool UiStateTable::Has(unsigned commandId) const { return Find(commandId) != nullptr; }

std::optional<bool> UiStateTable::MenuCheck(unsigned commandId) const {
  const Row* r = Find(commandId);
  if (!r || !(r->elements & kUiMenu)) return std::nullopt;
  return r->checked;
}

bool UiStateTable::IsChecked(unsigned commandId) const {
  const Row* r = Find(commandId);
  return r && r->checked;
}

bool UiStateTable::IsEnabled(unsigned commandId) const {
  const Row* r = Find(commandId);
  return !r || r->enabled;
}

std::vector<UiStateTable::ToolbarUpdate> UiStateTable::TakeToolbarChanges() {
  std::vector<ToolbarUpdate> out;
  for (Row& r : rows_) {
    if (!r.toolbarDirty) continue;
    r.toolbarDirty = false;
    out.push_back({r.id, r.checked, r.enabled});
  }
  return out;
}

}  // namespace kestrin
