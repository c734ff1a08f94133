// Command ids shared by the main menu, the accelerators, the toolbar, the tray menu and the skin.
//
// Plain macros on purpose: the resource compiler reads this header too (res/*.rc, for the icon and
// dialog ids), and the end-to-end harness reads the numbers from it.
// The numbers are fixed: a second copy of the program posts ID_CONNECT_AUTO to the first one, and
// skin files name some of these commands (tests/unit/command_table_test.cpp pins them).
#ifndef KESTRIN_COMMANDS_COMMAND_IDS_H
#define KESTRIN_COMMANDS_COMMAND_IDS_H

// Connection
#define ID_CONNECT                32770  // tray "&Connect"; posted at start when AutoConnect is set
#define ID_DISCONNECT             32772  // File "&Disconnect", tray, toolbar
#define ID_AUTO_CONNECT           32774  // File "&Auto Connect", tray "Auto Connect"
#define ID_CONNECT_AUTO           32785  // posted to the running copy by a second start
#define ID_CONNECT_IP             32788  // tray "&Connect IP..."
#define ID_RECONNECT              32840  // File "&Reconnect", tray
#define ID_CHANGE_PASSWORD        32851  // File "Change &Password..."
#define ID_RESET_PASSWORD         32852  // tray "Reset Password"

// View
#define ID_ALWAYS_ON_TOP          32775  // View "Always On &Top"
#define ID_ZOOM_100               32776  // View > Zoom "&100%", Ctrl+1
#define ID_ZOOM_200               32777  // View > Zoom "&200%", Ctrl+2
#define ID_ZOOM_300               32778  // View > Zoom "&300%", Ctrl+3
#define ID_ZOOM_50                32812  // View > Zoom "50%", Ctrl+0
#define ID_ZOOM_IN                32817  // Ctrl+Up, Ctrl+keypad plus
#define ID_ZOOM_OUT               32818  // Ctrl+Down, Ctrl+keypad minus
#define ID_ZOOM_FIT               32853  // View > Zoom "Fit to Screen", Ctrl+9: the largest zoom that fits
#define ID_SHOW_SKIN              32814  // View "Show &Skin", toolbar, skin command "ShowMenu"
#define ID_SHOW_MENU              32816  // frame decorations on/off (setting ShowMenu)
#define ID_ROTATE                 32819  // View "&Rotate Screen", toolbar
#define ID_REFRESH                32828  // View "Refresh\tF5"
#define ID_STATISTICS             32870  // View "Statistics...", tray "Statistics..." while connected
#define ID_KEEP_WINDOW            32871  // View "Keep Window When Disconnected" (KeepWindowOnDisconnect)
#define ID_RECONNECT_CANCEL       32872  // the Cancel button over a lost session's picture
#define ID_VIEW_TOOLBAR           59392  // View "Show Toolbar"

// Edit and capture
#define ID_SAVE_SCREEN_CLIPBOARD  32779  // Edit "Save &Screen to Clipboard", Ctrl+S, toolbar
#define ID_SAVE_SCREEN_FILE       32780  // Edit "Save Screen to &File...", Ctrl+F, toolbar
#define ID_VIDEO_RECORD           32829  // Edit "Video Record Start...", Ctrl+M, toolbar
#define ID_EDIT_COPY              57634  // Ctrl+C, Ctrl+Insert
#define ID_EDIT_CUT               57635  // Ctrl+X, Shift+Delete
#define ID_EDIT_PASTE             57637  // Ctrl+V, Shift+Insert

// Handset keys
#define ID_KEYSOUND_MUTE          32782  // File > Key Sound "&Mute"
#define ID_KEYSOUND_SOFT          32783  // File > Key Sound "So&ft"
#define ID_KEYSOUND_LOUD          32784  // File > Key Sound "&Loud"
#define ID_KEYINPUT_DEFAULT       32790  // File > Key Input "&Default"
#define ID_KEYINPUT_CHARACTER     32791  // File > Key Input "&Character Input"
#define ID_KEY_SOFT1              32820  // File > Key "Soft1\tF1"        (key code 0x70)
#define ID_KEY_SOFT2              32821  // "Soft2\tF2"                   (0x71)
#define ID_KEY_TALK               32822  // "Talk\tF3"                    (0x72)
#define ID_KEY_END                32823  // "End/Home\tF4"                (0x73)
#define ID_KEY_VOLUME_UP          32824  // "Volume Up\tF6"               (0x75)
#define ID_KEY_VOLUME_DOWN        32825  // "Volume Down\tF7"             (0x76)
#define ID_KEY_STAR               32847  // "Star ('*')\tF8"              (0x77)
#define ID_KEY_POUND              32848  // "Pound ('#')\tF9"             (0x78)
#define ID_KEY_HOME               32849  // "Home\tF12", accelerator F12  (0x7B)
#define ID_KEY_SCREEN_OFF         32850  // "Screen Off\tF11", accelerator F11 (0x7A)
#define ID_KEY_CTRL_TOGGLE        32846  // Ctrl+Tab; handled by nobody (the key is swallowed)
#define ID_FILE_NEW               57600  // Ctrl+N; handled by nobody
#define ID_FILE_OPEN              57601  // Ctrl+O; handled by nobody

// Handset set-up (tray > Configure Mobile) and cursor hand-off (tray > Mouse Cursor To)
#define ID_MOBILE_INSTALL         32795
#define ID_MOBILE_UNINSTALL       32796
#define ID_MOBILE_QUIT            32797
#define ID_CURSOR_DISABLE         32807  // Side 0
#define ID_CURSOR_RIGHT           32808  // Side 2
#define ID_CURSOR_LEFT            32809  // Side 1

// Program
#define ID_OPEN                   32800  // tray "&Open Kestrin" (the tray menu's default item)
#define ID_BRELT                  32834  // Help "Brelt", context Tools "Brelt", skin command "brelt"
#define ID_OPEN_SETTINGS          32841  // File "&Open Settings..."
#define ID_APP_ABOUT              57664  // Help "&About ...", tray "About"
#define ID_APP_EXIT               57665  // File "E&xit", tray "Exit", skin command "exit"

// Resource ids the frame and the tray share
#define IDR_MAINFRAME             128    // the program icon
#define IDI_TRAY_IDLE             207    // 16x16 tray icon, not connected
#define IDI_TRAY_CONNECTED        208    // 16x16 tray icon, connected
#define IDD_ABOUTBOX              100    // About dialog

// The program's own window messages, all sent to the frame (WM_USER is 0x0400, WM_APP 0x8000).
#define WM_TRAY_NOTIFY            (0x0400 + 99)   // 1123: tray icon callback; wParam icon id, lParam mouse message
#define WM_ADJUST_WINDOW_SIZE     (0x0400 + 100)  // 1124: recompute the frame's outer size
#define WM_SESSION_EVENT          (0x0400 + 101)  // 1125: wParam a SessionEventCode (session/session_events.h), lParam argument
#define WM_SKIN_CLOSE             (0x0400 + 102)  // 1126: the skin's close button: to the tray
#define WM_COPY_PROGRESS          (0x0400 + 200)  // 1224: to the copy-progress window
#define WM_HOOK_KEY               (0x8000 + 0x12) // cursor hand-off hook messages
#define WM_HOOK_BUTTON            (0x8000 + 0x13)
#define WM_HOOK_WHEEL             (0x8000 + 0x14)
#define WM_HOOK_MOVE              (0x8000 + 0x15)

#define TRAY_ICON_ID              1000   // uID of the notification-area icon
#define TRAY_CLICK_TIMER          100    // the frame's timer for the tray single click (600 ms)


#endif  // KESTRIN_COMMANDS_COMMAND_IDS_H
