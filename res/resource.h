// Resource ids of kestrin.rc. The command ids, the menu/accelerator/string id 128 and the tray
// icons come from commands/command_ids.h so that the code and the resources share one set of numbers.
#ifndef KESTRIN_RES_RESOURCE_H
#define KESTRIN_RES_RESOURCE_H

#include "commands/command_ids.h"

#define IDS_PRODUCT_NAME   IDR_MAINFRAME   // "Kestrin": the window class and the mutex name
#define IDI_KESTRIN        IDR_MAINFRAME   // the program icon (32x32 and 16x16)

#include "kestrin_version.h"  // KESTRIN_VERSION_TEXT, KESTRIN_VERSION_BIN: from the build

#endif  // KESTRIN_RES_RESOURCE_H
