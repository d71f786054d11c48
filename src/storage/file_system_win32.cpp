// The file layer on Windows. Paths inside the program are UTF-16; they cross the POSIX-shaped
// SystemCalls table as UTF-8, and the real calls turn them back into UTF-16 for the wide CRT
// and Win32 functions, so that any name the file system holds is reached.
#include <windows.h>
// The CRT's low-level file functions; after windows.h, which they do not need.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "storage/file_replace.h"
#include "storage/file_system.h"
#include "storage/owned_handle_win32.h"
#include "storage/system_calls.h"

namespace storage {
namespace {

std::string utf8(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};  // also the empty text, which the call refuses
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), needed);
  out.pop_back();  // the terminating NUL
  return out;
}

// errno for a Win32 error, so that callers see the same values as from the POSIX calls.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

int sys_open(const char* path, int flags, int) {
  // A new file is the temporary of a replace: hidden from its first moment, since on Windows
  // its leading dot hides nothing, and opened by this program alone.
  if ((flags & (_O_CREAT | _O_EXCL)) == (_O_CREAT | _O_EXCL)) {
    const std::wstring name = wide(path);
    const DWORD access = (flags & _O_RDWR) ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    HANDLE file =
        CreateFileW(name.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      errno = errno_of(GetLastError());
      return -1;
    }
    // The descriptor owns the handle from here on; its bytes are never text-translated.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd < 0) {
      CloseHandle(file);
      DeleteFileW(name.c_str());
      errno = EMFILE;
      return -1;
    }
    ::_setmode(fd, _O_BINARY);
    return fd;
  }
  // Not inherited by children, never text-translated.
  return ::_wopen(wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long sys_write(int fd, const void* data, unsigned long size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<unsigned long>(size, INT_MAX)));
}

// _commit flushes the file's buffers to the disk (FlushFileBuffers).
int sys_fsync(int fd) { return ::_commit(fd); }
int sys_close(int fd) { return ::_close(fd); }

// The attributes a user gives a file and SetFileAttributesW sets; read-only is refused before.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What SetFileAttributesW takes; it refuses FILE_ATTRIBUTE_NORMAL beside others.
constexpr DWORD settable_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives `name` the kept attributes of `wanted` and the archive mark (its contents are new), when
// it does not have them already.
bool set_kept_attributes(const std::wstring& name, DWORD wanted) {
  const DWORD now = GetFileAttributesW(name.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD target = (now & settable_attributes & ~kept_attributes) | (wanted & kept_attributes) |
                       FILE_ATTRIBUTE_ARCHIVE;
  return (now & settable_attributes) == target || SetFileAttributesW(name.c_str(), target);
}

// The full form of a path against the current directory; the path itself when that fails.
std::wstring full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  return full;
}

// A new file takes its place by a rename, shown first: a crash just after the rename must not
// leave a hidden file, which the program would take for none.
int move_new_file(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (!set_kept_attributes(from, 0) ||
      !MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
    errno = errno_of(GetLastError());
    return -1;
  }
  return 0;
}

int sys_rename(const char* from, const char* to) {
  const std::wstring temp = wide(from);
  const std::wstring target = wide(to);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return move_new_file(temp, target, MOVEFILE_REPLACE_EXISTING);
  }
  // A folder in the file's place stays (Wine's ReplaceFileW would move it aside), and a file its
  // user has marked read-only is not replaced, whatever the folder allows.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    errno = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EACCES;
    return -1;
  }
  // ReplaceFileW keeps what the old file carries besides its contents: its attributes, access
  // rights, creation time and streams. No flag lets it drop access rights it cannot copy. The
  // names are made full, as Wine's ReplaceFileW does not take a bare name.
  if (ReplaceFileW(full_path(target).c_str(), full_path(temp).c_str(), nullptr, 0, nullptr,
                   nullptr)) {
    // Wine's ReplaceFileW is a plain rename, which would leave the file hidden as the
    // temporary was; Windows has copied the attributes already.
    if (set_kept_attributes(target, attributes)) return 0;
    errno = errno_of(GetLastError());
    return -1;
  }
  const DWORD error = GetLastError();
  // The old file is gone (removed meanwhile, or the replace stopped half-way): the new one takes
  // its name as a new file would.
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesW(temp.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return move_new_file(temp, target, MOVEFILE_REPLACE_EXISTING);
  }
  errno = errno_of(error);
  return -1;
}

// Windows has no call that swaps two files in one step (ReplaceFileW is a move aside and a move
// in, which a writer of the name can come between, leaving both files at names of the save's
// own): the save looks at the file just before it replaces it instead.
int sys_exchange(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

int sys_rename_new(const char* from, const char* to) {
  return move_new_file(wide(from), wide(to), 0);
}

int sys_unlink(const char* path) { return ::_wunlink(wide(path).c_str()); }

// A new file takes the folder's inherited access rights, as any file written there would; there
// are no POSIX permissions to carry over.
int sys_fchmod(int, unsigned) { return 0; }

int sys_access(const char* path, int mode) { return ::_waccess(wide(path).c_str(), mode); }

const SystemCalls real_calls = {sys_open,     sys_write,      sys_fsync,  sys_close,
                                sys_rename,   sys_unlink,     sys_fchmod, sys_access,
                                sys_exchange, sys_rename_new, sys_open};

bool names_a_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_absence(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH;
}

}  // namespace

const SystemCalls& real_system_calls() { return real_calls; }

// The Windows heap gives whole freed regions back by itself.
void give_back_memory() {}

SystemFiles::SystemFiles() : calls_(&real_calls) {}

bool SystemFiles::is_ordinary_file(const std::filesystem::path& name) {
  const std::filesystem::path path = folder_ / name;
  // Hidden and system count on the name itself; the kind of file on what a link leads to.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DEVICE)) &&
         SystemFiles::stamp(name).kind == FileStamp::Kind::regular;
}

FileStamp SystemFiles::stamp(const std::filesystem::path& name) {
  const std::filesystem::path path = folder_ / name;
  FileStamp result;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // File times count 100 ns steps; the stamp keeps nanoseconds on the same clock.
  const auto nanoseconds = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime) *
           100;
  };
  result.taken_ns = nanoseconds(now);
  const OwnedHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid()) {
    result.kind = is_absence(GetLastError()) ? FileStamp::Kind::none : FileStamp::Kind::other;
    return result;
  }
  if (!GetFileInformationByHandle(file.get(), &info)) return result;  // unknown: compare bytes
  result.kind = GetFileType(file.get()) == FILE_TYPE_DISK &&
                        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? FileStamp::Kind::regular
                    : FileStamp::Kind::other;
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  result.device = info.dwVolumeSerialNumber;
  result.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  result.modified_ns = nanoseconds(info.ftLastWriteTime);
  // Windows keeps no time of the record's own last change; the attributes stand in for it.
  result.changed_ns = static_cast<std::int64_t>(info.dwFileAttributes);
  return result;
}

ReadResult SystemFiles::read(const std::filesystem::path& name) {
  const std::filesystem::path path = folder_ / name;
  ReadResult result;
  const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A folder in the file's place cannot be opened as a file; it is not the file either.
    result.status =
        is_absence(error) || names_a_folder(path) ? ReadStatus::absent : ReadStatus::failed;
    return result;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return result;  // a device is not the file
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < (1ull << 30)) {
    result.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      result.status = ReadStatus::failed;
      result.bytes.clear();
      break;
    }
    if (got == 0) {
      result.status = ReadStatus::ok;
      break;
    }
    result.bytes.append(buffer, got);
  }
  return result;
}

WriteResult SystemFiles::replace_checked(const std::filesystem::path& given, std::string_view bytes,
                                         const Expected* expected) {
  const std::filesystem::path path = folder_ / given;
  const std::wstring stem =
      L"." + path.filename().wstring() + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  std::string temp;
  const int fd =
      file_replace::open_temporary(*calls_, utf8((path.parent_path() / stem).wstring()),
                                   _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE, temp);
  if (fd < 0) return WriteResult::failure(errno, "open");

  return file_replace::finish(
      *calls_, fd, temp.c_str(), utf8(path.wstring()).c_str(), _S_IREAD | _S_IWRITE, bytes,
      expected, [this](const char* name) { return read(std::filesystem::path(wide(name))); });
}

}  // namespace storage
