// The handle owners: each handle is released once, by its last owner, a selection puts back
// what the DC held before, and a start-up is undone only when it started.
#include "platform/win_handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <type_traits>

#include "platform/net.h"

namespace kestrin::win {
namespace {

static_assert(!std::is_copy_constructible_v<Brush> && !std::is_copy_assignable_v<Brush>);
static_assert(std::is_nothrow_move_constructible_v<Brush> && std::is_nothrow_move_assignable_v<Brush>);
static_assert(!std::is_copy_constructible_v<Menu> && !std::is_copy_constructible_v<KernelHandle>);
static_assert(!std::is_copy_constructible_v<GlobalMemory> && !std::is_copy_constructible_v<ImageList>);
static_assert(!std::is_copy_constructible_v<SelectGuard> && !std::is_move_constructible_v<SelectGuard>);
static_assert(!std::is_copy_constructible_v<PaintDc> && !std::is_copy_constructible_v<WindowDc>);
static_assert(!std::is_copy_constructible_v<ClipboardScope> && !std::is_copy_constructible_v<GlobalLockGuard>);
static_assert(!std::is_copy_constructible_v<Module> && std::is_nothrow_move_constructible_v<Module>);
static_assert(!std::is_copy_constructible_v<Hook> && !std::is_copy_constructible_v<RegistryKey>);
static_assert(!std::is_copy_constructible_v<ComStartup> && !std::is_move_constructible_v<OleStartup>);
static_assert(!std::is_copy_constructible_v<net::SocketLibrary>);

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

// A DLL of this build that nothing else in the test program keeps loaded.
std::filesystem::path TestDll() {
  return std::filesystem::path(KESTRIN_BINARY_DIR) / "simulated-handset" / "rapi.dll";
}

bool ModuleLoaded(HMODULE m) {
  wchar_t name[MAX_PATH];
  return GetModuleFileNameW(m, name, MAX_PATH) != 0;
}

TEST(WinHandles, ModuleIsFreedByItsLastOwnerAndFindsTypedExports) {
  const std::filesystem::path dll = TestDll();
  ASSERT_TRUE(std::filesystem::exists(dll)) << dll;
  HMODULE raw = LoadLibraryW(dll.c_str());
  ASSERT_TRUE(raw);
  {
    Module a(raw);
    Module b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(ModuleLoaded(raw));
    using GetErrorFn = HRESULT(WINAPI*)();
    EXPECT_TRUE(ProcAddress<GetErrorFn>(b.get(), "CeRapiGetError"));
    EXPECT_EQ(nullptr, ProcAddress<GetErrorFn>(b.get(), "NoSuchExport"));
    EXPECT_EQ(nullptr, ProcAddress<GetErrorFn>(a.get(), "CeRapiGetError"));  // the empty owner
  }
  EXPECT_FALSE(ModuleLoaded(raw));

  // Assigning over a full owner frees what it held.
  Module m(LoadLibraryW(dll.c_str()));
  ASSERT_TRUE(m);
  HMODULE held = m.get();
  m = Module();
  EXPECT_FALSE(ModuleLoaded(held));

  // The typed export is the function itself: calling it is calling the system's.
  using ProcessIdFn = DWORD(WINAPI*)();
  auto processId = ProcAddress<ProcessIdFn>(GetModuleHandleW(L"kernel32.dll"), "GetCurrentProcessId");
  ASSERT_TRUE(processId);
  EXPECT_EQ(GetCurrentProcessId(), processId());
}

int g_hookCalls = 0;
LRESULT CALLBACK CountingHook(int code, WPARAM wParam, LPARAM lParam) {
  ++g_hookCalls;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Posts one message to this thread and takes it, as a message loop would.
void TakeOneMessage() {
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE)) {
  }
}

TEST(WinHandles, HookStopsWhenItsOwnerEnds) {
  g_hookCalls = 0;
  {
    Hook hook(SetWindowsHookExW(WH_GETMESSAGE, &CountingHook, nullptr, GetCurrentThreadId()));
    ASSERT_TRUE(hook);
    Hook moved(std::move(hook));
    EXPECT_FALSE(hook);
    TakeOneMessage();
    EXPECT_GT(g_hookCalls, 0);  // moving it did not unhook it
  }
  const int seen = g_hookCalls;
  TakeOneMessage();
  EXPECT_EQ(seen, g_hookCalls);
}

TEST(WinHandles, RegistryKeyIsClosedByItsOwner) {
  const std::wstring path = L"Software\\KestrinOwnersTest\\" + std::to_wstring(GetCurrentProcessId());
  HKEY raw = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &raw, nullptr));
  const DWORD value = 7;
  {
    RegistryKey a(raw);
    RegistryKey b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(b.get(), L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                            sizeof value));
  }
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExW(raw, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                                 sizeof value));
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KestrinOwnersTest");
}

TEST(WinHandles, LocalMemoryIsFreedByItsOwner) {
  HLOCAL raw = LocalAlloc(LMEM_FIXED, 16);
  ASSERT_TRUE(raw);
  {
    LocalMemory a(raw);
    LocalMemory b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(16u, LocalSize(b.get()));
    HLOCAL given = b.release();
    EXPECT_EQ(nullptr, LocalFree(given));  // given away, so still allocated
  }
  { LocalMemory none; }  // an empty owner frees nothing
}

// Each case on a thread of its own, whose COM and OLE state no other test has touched.
template <typename F>
void OnFreshThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(WinHandles, ComStartupIsUndoneOnlyWhenItStarted) {
  OnFreshThread([] {
    {
      ComStartup outer(COINIT_APARTMENTTHREADED);
      EXPECT_EQ(S_OK, outer.Result());
      EXPECT_TRUE(outer.Started());
      {
        ComStartup other(COINIT_MULTITHREADED);  // the thread is in the other model already
        EXPECT_EQ(RPC_E_CHANGED_MODE, other.Result());
        EXPECT_FALSE(other.Started());
      }
      // The refused one undid nothing: COM is still on for this thread.
      EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
      CoUninitialize();
    }
    // The outer owner undid its start: a new one starts afresh.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
  });
}

TEST(WinHandles, OleStartupIsUndoneWithItsOwner) {
  OnFreshThread([] {
    {
      OleStartup ole;
      EXPECT_TRUE(ole.Started());
      EXPECT_EQ(S_FALSE, OleInitialize(nullptr));  // on already
      OleUninitialize();
    }
    EXPECT_EQ(S_OK, OleInitialize(nullptr));
    OleUninitialize();
  });
}

TEST(WinHandles, SocketLibraryStartsOnceAndEndsWithItsOwner) {
  {
    net::SocketLibrary sockets;
    EXPECT_FALSE(sockets.Started());
    ASSERT_TRUE(sockets.Start());
    ASSERT_TRUE(sockets.Start());  // a second Start is not a second start-up
    net::SocketHandle s = net::CreateTcp();
    EXPECT_NE(net::kNoSocket, s);
    net::Close(s);
  }
  // One start, one end: the library is off again (no other owner holds it in this program).
  EXPECT_EQ(net::kNoSocket, net::CreateTcp());
  EXPECT_EQ(net::kErrNotInitialised, net::LastError());
}

}  // namespace
}  // namespace kestrin::win
