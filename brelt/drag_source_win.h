// Dragging files and folders out of the list onto Explorer or the desktop.
//
// The drag offers CF_HDROP, the list of desktop paths that every file drop target takes; the
// handset's files are fetched into a temporary folder of their own when the target first asks
// for that list (at the drop), and the target then copies them from there. Fetching first was
// chosen over handing the target a stream per file (CFSTR_FILECONTENTS) that reads from the
// handset while the target asks: a stream cannot carry folders with their contents to every
// target, a target reading a stalled handset hangs inside its own copy with no Cancel of ours,
// and a failure in the middle would be the target's to tell, in its words. Fetched first, the
// copy shows our progress window, Cancel works, failures are told here, and the target only sees
// complete files.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrin {

// Fetches the dragged items into a folder and gives their desktop paths; empty when the fetch
// failed or was cancelled (it has told why).
using DragFetch = std::function<std::vector<std::u16string>()>;

// Runs one drag of the list's selection: DROPEFFECT_COPY when a target took it.
DWORD RunFileDrag(DragFetch fetch);

}  // namespace kestrin
