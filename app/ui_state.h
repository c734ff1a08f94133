// The UI state table: for each command whose menu item or toolbar button shows a state, that
// state. The frame fills it from the settings, updates a row whenever a command changes its
// setting, gives every pop-up menu it owns its check marks from it, and pushes changed toolbar
// rows to the toolbar once per idle turn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin {

// The settings the check marks follow: a snapshot the frame fills from AppSettings and the window
// (it has no defaults of its own; those are the settings' field table).
struct UiSettings {
  bool ShowToolbar{};
  bool AutoConnect{};
  bool TopMost{};
  int KeyInput{};
  int KeySound{};
  int Zoom{};         // the zoom the window shows
  bool AtFit{};       // it is the largest that fits the screen (a session is shown)
  bool ShowSkin{};
  int Side{};
  bool ShowMenu{};
  bool KeepWindow{};  // KeepWindowOnDisconnect
};

enum UiElement : std::uint8_t {
  kUiMenu = 1,     // shown on pop-up menus (check mark)
  kUiToolbar = 2,  // shown on the toolbar (pressed/checked button)
};

class UiStateTable {
 public:
  UiStateTable();

  // Every row from the settings (the video button's row is left as it is).
  void UpdateFromSettings(const UiSettings& s);
  // The rows that follow one setting; cheaper to call after a command than UpdateFromSettings,
  // and with the same result.
  void SetCheck(unsigned commandId, bool checked);
  void SetEnabled(unsigned commandId, bool enabled);

  bool Has(unsigned commandId) const;
  // The check state for a menu item; nothing when the command is not in the table or not shown
  // on menus.
  std::optional<bool> MenuCheck(unsigned commandId) const;
  bool IsChecked(unsigned commandId) const;
  bool IsEnabled(unsigned commandId) const;

  struct ToolbarUpdate {
    unsigned commandId;
    bool checked;
    bool enabled;
  };
  // Toolbar rows changed since the last call (the idle-time update), in table order.
  std::vector<ToolbarUpdate> TakeToolbarChanges();

 private:
  struct Row {
    unsigned id;
    std::uint8_t elements;
    bool checked;
    bool enabled;
    bool toolbarDirty;
  };
  Row* Find(unsigned id);
  const Row* Find(unsigned id) const;
  std::vector<Row> rows_;
};

}  // namespace kestrin
