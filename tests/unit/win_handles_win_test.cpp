// The shell's handle owners: each handle is released once, by its last owner, and a selection
// puts back what the DC held before.
#include "app/win_handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace kestrin::win {
namespace {

static_assert(!std::is_copy_constructible_v<Brush> && !std::is_copy_assignable_v<Brush>);
static_assert(std::is_nothrow_move_constructible_v<Brush> && std::is_nothrow_move_assignable_v<Brush>);
static_assert(!std::is_copy_constructible_v<Menu> && !std::is_copy_constructible_v<KernelHandle>);
static_assert(!std::is_copy_constructible_v<GlobalMemory> && !std::is_copy_constructible_v<ImageList>);
static_assert(!std::is_copy_constructible_v<SelectGuard> && !std::is_move_constructible_v<SelectGuard>);
static_assert(!std::is_copy_constructible_v<PaintDc> && !std::is_copy_constructible_v<WindowDc>);
static_assert(!std::is_copy_constructible_v<ClipboardScope> && !std::is_copy_constructible_v<GlobalLockGuard>);

bool GdiAlive(HGDIOBJ h) { return GetObjectType(h) != 0; }

TEST(WinHandles, TheLastOwnerReleasesOnce) {
  HBRUSH raw = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(raw);
  {
    Brush a(raw);
    Brush b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(raw, b.get());
    Brush c;
    c = std::move(b);  // assigning into an empty owner releases nothing
    EXPECT_TRUE(GdiAlive(raw));
    EXPECT_EQ(raw, c.get());
  }
  EXPECT_FALSE(GdiAlive(raw));

  // Assigning over a full owner releases what it held; release() gives the handle up.
  HPEN first = CreatePen(PS_SOLID, 1, 0), second = CreatePen(PS_SOLID, 2, 0);
  Pen p(first);
  p = Pen(second);
  EXPECT_FALSE(GdiAlive(first));
  EXPECT_TRUE(GdiAlive(second));
  HPEN given = p.release();
  EXPECT_FALSE(p);
  p.reset();
  EXPECT_TRUE(GdiAlive(given));
  DeleteObject(given);

  HMENU menu = CreatePopupMenu();
  { Menu m(menu); }
  EXPECT_FALSE(IsMenu(menu));

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  { KernelHandle k(event); }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(event, &flags));
}

TEST(WinHandles, SelectionPutsThePreviousObjectBack) {
  WindowDc screen(nullptr);
  ASSERT_TRUE(screen);
  MemoryDc dc(CreateCompatibleDC(screen.get()));
  ASSERT_TRUE(dc);
  HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_PEN);
  Pen pen(CreatePen(PS_SOLID, 3, RGB(9, 9, 9)));
  {
    SelectGuard selected(dc.get(), pen.get());
    EXPECT_EQ(pen.get(), GetCurrentObject(dc.get(), OBJ_PEN));
    SelectGuard nothing(dc.get(), nullptr);  // selects nothing and restores nothing
    EXPECT_EQ(pen.get(), GetCurrentObject(dc.get(), OBJ_PEN));
  }
  EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_PEN));
  // No longer selected, so the owner's DeleteObject really frees it.
  HPEN raw = pen.get();
  pen.reset();
  EXPECT_FALSE(GdiAlive(raw));
}

TEST(WinHandles, GlobalBlockIsWrittenThroughItsLockAndFreedUnlessGivenAway) {
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8));
  ASSERT_TRUE(block);
  {
    GlobalLockGuard locked(block.get());
    ASSERT_TRUE(locked.get());
    std::memcpy(locked.get(), "kestrin", 8);
  }
  EXPECT_EQ(0u, GlobalFlags(block.get()) & GMEM_LOCKCOUNT);  // unlocked again
  {
    GlobalLockGuard again(block.get());
    EXPECT_STREQ("kestrin", static_cast<const char*>(again.get()));
  }
  HGLOBAL given = block.release();
  EXPECT_FALSE(block);
  EXPECT_EQ(nullptr, GlobalFree(given));  // still allocated: the owner let it go
}

}  // namespace
}  // namespace kestrin::win
