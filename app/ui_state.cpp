#include "app/ui_state.h"

#include "commands/command_ids.h"

namespace kestrin {

namespace {

// Each command whose menu item shows a check mark, and the settings that check it: the one list
// of them (the rows of the table and UpdateFromSettings both come from here).
struct CheckRule {
  unsigned id;
  bool (*checked)(const UiSettings&);
};
constexpr CheckRule kMenuChecks[] = {
    {ID_VIEW_TOOLBAR, [](const UiSettings& s) { return s.ShowToolbar; }},
    {ID_AUTO_CONNECT, [](const UiSettings& s) { return s.AutoConnect; }},
    {ID_ALWAYS_ON_TOP, [](const UiSettings& s) { return s.TopMost; }},
    {ID_KEYINPUT_DEFAULT, [](const UiSettings& s) { return s.KeyInput == 0; }},
    {ID_KEYINPUT_CHARACTER, [](const UiSettings& s) { return s.KeyInput != 0; }},
    {ID_KEYSOUND_MUTE, [](const UiSettings& s) { return s.KeySound == 0; }},
    {ID_KEYSOUND_SOFT, [](const UiSettings& s) { return s.KeySound == 1; }},
    {ID_KEYSOUND_LOUD, [](const UiSettings& s) { return s.KeySound == 2; }},
    {ID_ZOOM_50, [](const UiSettings& s) { return s.Zoom == 50; }},
    {ID_ZOOM_100, [](const UiSettings& s) { return s.Zoom == 100; }},
    {ID_ZOOM_200, [](const UiSettings& s) { return s.Zoom == 200; }},
    {ID_ZOOM_300, [](const UiSettings& s) { return s.Zoom == 300; }},
    {ID_ZOOM_FIT, [](const UiSettings& s) { return s.AtFit; }},
    {ID_SHOW_SKIN, [](const UiSettings& s) { return s.ShowSkin; }},
    {ID_CURSOR_LEFT, [](const UiSettings& s) { return s.Side == 1; }},
    {ID_CURSOR_RIGHT, [](const UiSettings& s) { return s.Side == 2; }},
    {ID_CURSOR_DISABLE, [](const UiSettings& s) { return s.Side == 0; }},
    {ID_SHOW_MENU, [](const UiSettings& s) { return s.ShowMenu; }},
    {ID_KEEP_WINDOW, [](const UiSettings& s) { return s.KeepWindow; }},
};

}  // namespace

UiStateTable::UiStateTable() {
  for (const CheckRule& c : kMenuChecks) rows_.push_back({c.id, kUiMenu, false, true, false});
  // The video button shows whether a recording runs; the capture sets it.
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
  for (const CheckRule& c : kMenuChecks) SetCheck(c.id, c.checked(s));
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
