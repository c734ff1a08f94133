/*
 * Forwards file calls to the remote API's library, looking up each function by name at every call,
 * and turns its handles, results and find records into portable types. A function that cannot be
 * found gives the same result as a failed call. Start() opens the API session and started_ records
 * it, so that Stop(), also run by the destructor, ends only a session that came up.
 */
#include "brelt/rapi_files_win.h"

#include "platform/wide_text.h"

namespace kestrin {
namespace {

// Shared with the library by layout: the caller sets size, and the library fills in the event to
// wait on and the result of the connection attempt.
struct InitRecord {
  DWORD size;
  HANDLE event;
  HRESULT result;
};

// The remote API's find record.
struct CeFindData {
  // The library writes straight into this record, so the order and widths of the fields must stay
  // as they are. The desktop's WIN32_FIND_DATAW has a different layout and cannot stand in for it.
  DWORD attributes;
  FILETIME created, accessed, written;
  DWORD sizeHigh, sizeLow;
  DWORD oid;
  WCHAR name[MAX_PATH];
};

constexpr DWORD kStartWaitMs = 4000;

}  // namespace

CRapiFiles::CRapiFiles(const wchar_t* library) : module_(LoadLibraryW(library)) {}

CRapiFiles::~CRapiFiles() { Stop(); }  // before the library goes

bool CRapiFiles::Start() {
  auto init = Entry<HRESULT(WINAPI*)(InitRecord*)>("CeRapiInitEx");
  auto uninit = Entry<HRESULT(WINAPI*)()>("CeRapiUninit");
  // Both are required up front, because a start that times out has to be undone with uninit.
  if (!init || !uninit) return false;
  InitRecord r{sizeof(InitRecord), nullptr, E_FAIL};
  if (FAILED(init(&r))) return false;
  // CeRapiInitEx returns before the connection is made and signals the event when the attempt is
  // over, so result is looked at only after the wait succeeds. On a timeout or a failed result,
  // uninit balances the init that was accepted.
  if (WaitForSingleObject(r.event, kStartWaitMs) != WAIT_OBJECT_0 || FAILED(r.result)) {
    uninit();
    return false;
  }
  started_ = true;
  return true;
}

void CRapiFiles::Stop() {
  if (!started_) return;
  // Cleared first, so a second Stop() does not uninitialise again.
  started_ = false;
  if (auto uninit = Entry<HRESULT(WINAPI*)()>("CeRapiUninit")) uninit();
}

bool CRapiFiles::FindAll(const std::u16string& folder, std::vector<HandsetFindData>* out) {
  out->clear();
  auto first = Entry<HANDLE(WINAPI*)(LPCWSTR, CeFindData*)>("CeFindFirstFile");
  auto next = Entry<BOOL(WINAPI*)(HANDLE, CeFindData*)>("CeFindNextFile");
  auto close = Entry<BOOL(WINAPI*)(HANDLE)>("CeFindClose");
  if (!first || !next || !close) return false;
  std::u16string pattern = folder;
  // The root "\" gives "\*", and "\My Documents" gives "\My Documents\*", without a doubled
  // backslash.
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  CeFindData d{};
  HANDLE h = first(plat::Wide(pattern), &d);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder has nothing to find; a missing one is a failure.
    return LastError() == ERROR_NO_MORE_FILES || LastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    // Guarantees a terminator, so the conversion below cannot run past the array.
    d.name[MAX_PATH - 1] = 0;
    HandsetFindData f;
    f.name = plat::Utf16(d.name);
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (f.name == u"." || f.name == u"..") continue;
    f.attributes = d.attributes;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. sizeHigh 1 and
    // sizeLow 5 give 4294967301.
    f.size = (std::uint64_t(d.sizeHigh) << 32) | d.sizeLow;
    f.lastWrite = (std::uint64_t(d.written.dwHighDateTime) << 32) | d.written.dwLowDateTime;
    out->push_back(std::move(f));
  } while (next(h, &d));
  close(h);
  return true;
}

HandsetFiles::Handle CRapiFiles::OpenRead(const std::u16string& path) {
  auto create = Entry<HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>("CeCreateFile");
  if (!create) return kNoHandle;
  // OPEN_EXISTING makes a missing file a failure instead of creating it.
  HANDLE h = create(plat::Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

HandsetFiles::Handle CRapiFiles::Create(const std::u16string& path) {
  auto create = Entry<HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>("CeCreateFile");
  if (!create) return kNoHandle;
  HANDLE h = create(plat::Wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

long CRapiFiles::Read(Handle h, void* data, std::uint32_t size) {
  auto read = Entry<BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)>("CeReadFile");
  DWORD n = 0;
  // A successful read of 0 bytes is the end of the file, so failure needs its own value, -1.
  if (!read || !read(reinterpret_cast<HANDLE>(h), data, size, &n, nullptr)) return -1;
  return long(n);
}

bool CRapiFiles::Write(Handle h, const void* data, std::uint32_t size) {
  auto write = Entry<BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>("CeWriteFile");
  DWORD n = 0;
  // A short write counts as a failure: n must equal size, and callers need not resume a partial
  // block.
  return write && write(reinterpret_cast<HANDLE>(h), data, size, &n, nullptr) && n == size;
}

bool CRapiFiles::CloseFile(Handle h) {
  auto close = Entry<BOOL(WINAPI*)(HANDLE)>("CeCloseHandle");
  return close && close(reinterpret_cast<HANDLE>(h));
}

bool CRapiFiles::DeleteFile(const std::u16string& path) {
  auto f = Entry<BOOL(WINAPI*)(LPCWSTR)>("CeDeleteFile");
  return f && f(plat::Wide(path));
}

bool CRapiFiles::CreateFolder(const std::u16string& path) {
  auto f = Entry<BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES)>("CeCreateDirectory");
  return f && f(plat::Wide(path), nullptr);
}

bool CRapiFiles::RemoveFolder(const std::u16string& path) {
  auto f = Entry<BOOL(WINAPI*)(LPCWSTR)>("CeRemoveDirectory");
  return f && f(plat::Wide(path));
}

bool CRapiFiles::Move(const std::u16string& from, const std::u16string& to) {
  auto f = Entry<BOOL(WINAPI*)(LPCWSTR, LPCWSTR)>("CeMoveFile");
  return f && f(plat::Wide(from), plat::Wide(to));
}

bool CRapiFiles::FreeSpace(const std::u16string& folder, std::uint64_t* bytes) {
  auto f = Entry<BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)>("CeGetDiskFreeSpaceEx");
  ULARGE_INTEGER avail{}, total{}, free{};
  // avail is what the caller may use, which can be less than the volume's whole free space. On
  // failure bytes is left untouched.
  if (!f || !f(plat::Wide(folder), &avail, &total, &free)) return false;
  *bytes = avail.QuadPart;
  return true;
}

std::uint32_t CRapiFiles::LastError() {
  auto f = Entry<DWORD(WINAPI*)()>("CeGetLastError");
  // 0 also stands for a lookup that failed, so it does not prove that the last call succeeded.
  return f ? f() : 0;
}

}  // namespace kestrin
