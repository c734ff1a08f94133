// Resource ids of kestrin.rc. The program icon's id 128 and the tray icons come from
// commands/command_ids.h so that the code and the resources share one set of numbers.
#ifndef KESTRIN_RES_RESOURCE_H
#define KESTRIN_RES_RESOURCE_H

#include "commands/command_ids.h"

#define IDI_KESTRIN        IDR_MAINFRAME   // the program icon (32x32 and 16x16)

#include "kestrin_version.h"  // KESTRIN_VERSION_TEXT, KESTRIN_VERSION_BIN: from the build

#endif  // KESTRIN_RES_RESOURCE_H
