// The shell's name for the handle owners, which live in platform/ so that every folder's Windows
// files reach them.
#pragma once

#include "platform/win_handles.h"
