#include "win32/one_window.h"

#include <cstdint>
#include <cwchar>

#include "storage/owned_handle_win32.h"

namespace win32 {
namespace {

// The folder's identity on its volume, as text for the names of the session's objects; empty
// when the folder cannot be opened.
std::wstring identity_of(const std::wstring& folder) {
  // Backup semantics open a folder for its information only; nothing is kept open.
  const storage::OwnedHandle handle(
      CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) return {};
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], L"%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  return text;
}

void bring_to_front(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace

FolderClaim::~FolderClaim() {
  if (mapping_) CloseHandle(mapping_);
  if (mutex_) CloseHandle(mutex_);
}

FolderClaim::Outcome FolderClaim::claim(const std::wstring& folder, int wait_ms) {
  const std::wstring identity = identity_of(folder);
  // A folder that cannot be told apart from another is not claimed, as before there were claims.
  if (identity.empty()) return Outcome::claimed;
  const std::wstring mutex_name = L"Local\\porone-folder-" + identity;
  mapping_name_ = L"Local\\porone-window-" + identity;

  const DWORD start = GetTickCount();
  while (true) {
    mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex_ || GetLastError() != ERROR_ALREADY_EXISTS) return Outcome::claimed;
    // Held by another start: only its window matters, and once that is gone the mutex may be too.
    CloseHandle(mutex_);
    mutex_ = nullptr;
    if (HWND first = published_window()) {
      bring_to_front(first);
      return Outcome::handed_over;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(wait_ms)) return Outcome::unreachable;
    Sleep(50);
  }
}

void FolderClaim::publish(HWND window) {
  if (!mutex_ || mapping_name_.empty()) return;
  if (!mapping_) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(std::uint64_t), mapping_name_.c_str());
  }
  if (!mapping_) return;
  void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(std::uint64_t));
  if (!view) return;
  *static_cast<volatile std::uint64_t*>(view) =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
  UnmapViewOfFile(view);
}

HWND FolderClaim::published_window() const {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name_.c_str());
  if (!mapping) return nullptr;
  HWND window = nullptr;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(std::uint64_t))) {
    window = reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(*static_cast<const volatile std::uint64_t*>(view)));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return window && IsWindow(window) ? window : nullptr;
}

}  // namespace win32
