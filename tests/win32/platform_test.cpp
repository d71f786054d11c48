// What the program takes from Windows itself: the ANSI code page the tests run under, the
// resources of the shipped porone.exe, and the file layer on Windows' own file system.
#include <errno.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "storage/codec.h"
#include "storage/file_system.h"
#include "storage/schedule_files.h"
#include "storage/system_calls.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "win32/system_clock.h"

namespace {

using storage::ReadStatus;
using storage::SystemCalls;
using storage::SystemFiles;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

TEST(Platform, TheAnsiCodePageIsTheJapaneseOne) {
  // The codec uses code page 932 by number, but the system's own ANSI conversions (and a user's
  // Windows) run in it too; these tests are meant to run there.
  EXPECT_EQ(GetACP(), 932u);
}

// FNV-1a over every one- and two-byte sequence and the text it decodes to.
std::uint64_t decode_digest() {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](unsigned byte) {
    hash ^= byte & 0xFFu;
    hash *= 1099511628211ull;
  };
  auto record = [&](const std::string& bytes) {
    for (unsigned char b : bytes) add(b);
    add(0xFF);
    for (char16_t u : storage::decode_cp932(bytes)) {
      add(u & 0xFFu);
      add(u >> 8u);
    }
  };
  for (unsigned first = 0; first < 256; ++first) {
    record(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 256; ++second) {
      record({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  return hash;
}

TEST(Platform, EveryOneAndTwoByteSequenceDecodesAsOnLinux) {
  // The digest of what the Linux build (glibc's CP932) decodes: a file reads as the same text
  // on both systems, characters and escapes alike, not merely back to the same bytes.
  EXPECT_EQ(decode_digest(), 0xbb70a7ff4c7b4e06ull);
}

// porone.exe as the build wrote it; a Unix path is reached through Wine's drive Z:.
std::wstring program_path() {
  std::string path = PORONE_EXE;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return std::wstring(path.begin(), path.end());
}

TEST(Program, CarriesTheIconTheManifestAndAJapaneseVersion) {
  const std::wstring exe = program_path();
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << "cannot load " << std::string(exe.begin(), exe.end());

  // One icon image of 32 x 32 pixels at 8 bits per pixel.
  HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory[4] | directory[5] << 8, 1) << "one image";
  const BYTE* entry = directory + 6;  // width, height, colours, reserved, planes, bit count
  EXPECT_EQ(entry[0], 32);
  EXPECT_EQ(entry[1], 32);
  EXPECT_EQ(entry[6] | entry[7] << 8, 8);
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST)),
            nullptr);
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS,
            static_cast<DWORD>(PORONE_VERSION_MAJOR << 16 | PORONE_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  wchar_t* product = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\041104B0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_STREQ(product, L"ポロネ");
}

// Each real call of the table, or a failure with the errno the test chose.
struct Faults {
  std::string failing;
  int error = 0;
};
Faults faults;
const SystemCalls& real = storage::real_system_calls();

bool fails(const char* call) {
  if (faults.failing != call) return false;
  errno = faults.error;
  return true;
}
int faulty_open(const char* p, int f, int m) { return fails("open") ? -1 : real.open(p, f, m); }
long faulty_write(int fd, const void* d, unsigned long n) {
  return fails("write") ? -1 : real.write(fd, d, n);
}
int faulty_fsync(int fd) { return fails("fsync") ? -1 : real.fsync(fd); }
int faulty_close(int fd) {
  const int result = real.close(fd);
  return fails("close") ? -1 : result;
}
int faulty_rename(const char* f, const char* t) { return fails("rename") ? -1 : real.rename(f, t); }
int faulty_fchmod(int fd, unsigned m) { return fails("fchmod") ? -1 : real.fchmod(fd, m); }
const SystemCalls faulty_calls = {faulty_open,   faulty_write,    faulty_fsync,     faulty_close,
                                  faulty_rename, real.unlink,     faulty_fchmod,    real.access,
                                  real.exchange, real.rename_new, real.open_to_read};

std::set<std::wstring> names_in(const std::filesystem::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().wstring());
  }
  return names;
}

TEST(WindowsFiles, AFailedStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  TempFolder folder;
  SystemFiles files(faulty_calls);
  struct Case {
    const char* name;
    const char* failing;
    int error;
  };
  const Case cases[] = {
      {"the temporary file cannot be made", "open", EACCES},
      {"the disk is full", "write", ENOSPC},
      {"the access rights cannot be set", "fchmod", EPERM},
      {"flushing to the disk fails", "fsync", EIO},
      {"closing reports a delayed write error", "close", EIO},
      {"the rename fails", "rename", EXDEV},
  };
  const std::string old_bytes = "7:30,,\x8C\x8E,,,,,,\x96\x88\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("clock.ini", old_bytes);
    faults = {c.failing, c.error};
    const storage::WriteResult result =
        storage::save_list(files, testing_support::own_record(), {u"new"});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.where, c.failing);
    EXPECT_EQ(read_bytes("clock.ini"), old_bytes);
    EXPECT_EQ(names_in("."), std::set<std::wstring>{L"clock.ini"});
  }
  faults = {};
}

TEST(WindowsFiles, ReplacingWritesWholeFilesUnderAnyNameAndRefusesAReadOnlyOne) {
  TempFolder folder;
  SystemFiles files;
  std::filesystem::create_directory(L"時報");
  const std::filesystem::path named = std::filesystem::path(L"時報") / L"clock.ini";
  ASSERT_TRUE(files.replace(named, std::string("A\0\r\n", 4)));
  EXPECT_EQ(read_bytes(named), std::string("A\0\r\n", 4));
  ASSERT_TRUE(files.replace(named, "B\r\n"));
  EXPECT_EQ(read_bytes(named), "B\r\n");
  EXPECT_EQ(names_in(L"時報"), std::set<std::wstring>{L"clock.ini"});

  // Windows does not overwrite a file its user has marked read-only: the write fails and is
  // reported, the file stays as it was.
  write_bytes("hour.ini", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"hour.ini", FILE_ATTRIBUTE_READONLY));
  const storage::WriteResult refused = files.replace("hour.ini", "new\r\n");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.where, "rename");
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_EQ(read_bytes("hour.ini"), "old\r\n");
  SetFileAttributesW(L"hour.ini", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(names_in("."), (std::set<std::wstring>{L"hour.ini", L"時報"}));
}

// The attributes a user can give a file, as GetFileAttributesW reports them.
DWORD user_attributes(const wchar_t* name) {
  const DWORD attributes = GetFileAttributesW(name);
  return attributes == INVALID_FILE_ATTRIBUTES
             ? attributes
             : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

TEST(WindowsFiles, ReplacingKeepsTheFilesAttributesAndANewFileIsPlain) {
  TempFolder folder;
  SystemFiles files;
  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"a plain file", FILE_ATTRIBUTE_NORMAL},
      {"a hidden file", FILE_ATTRIBUTE_HIDDEN},
      {"a system file", FILE_ATTRIBUTE_SYSTEM},
      {"a hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("clock.ini", "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(L"clock.ini", c.attributes));
    ASSERT_TRUE(files.replace("clock.ini", "new\r\n"));
    EXPECT_EQ(read_bytes("clock.ini"), "new\r\n");
    EXPECT_EQ(user_attributes(L"clock.ini"), c.attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL});
    EXPECT_TRUE(GetFileAttributesW(L"clock.ini") & FILE_ATTRIBUTE_ARCHIVE)
        << "new contents are marked for the next backup";
    EXPECT_EQ(names_in("."), std::set<std::wstring>{L"clock.ini"});
    SetFileAttributesW(L"clock.ini", FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(L"clock.ini");
  }
  // A new file is neither hidden, as its temporary was, nor anything else.
  ASSERT_TRUE(files.replace("hour.ini", "7\r\n"));
  EXPECT_EQ(user_attributes(L"hour.ini"), 0u);
  EXPECT_TRUE(files.is_ordinary_file("hour.ini"));
}

// What the folder's temporary file looked like while the replace wrote it.
std::vector<DWORD> temporary_attributes;
long watching_write(int fd, const void* data, unsigned long size) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.starts_with(L".clock.ini.new-")) {
      temporary_attributes.push_back(GetFileAttributesW(name.c_str()));
    }
  }
  return real.write(fd, data, size);
}

TEST(WindowsFiles, TheTemporaryFileIsHiddenWhileItIsWritten) {
  TempFolder folder;
  SystemCalls calls = real;
  calls.write = watching_write;
  SystemFiles files(calls);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a new file");
    temporary_attributes.clear();
    ASSERT_TRUE(files.replace("clock.ini", "7:30\r\n"));
    ASSERT_EQ(temporary_attributes.size(), 1u);
    EXPECT_TRUE(temporary_attributes[0] & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(user_attributes(L"clock.ini"), 0u);
  }
}

TEST(WindowsFiles, AFileAnotherProgramHoldsIsReportedAndKeptWhole) {
  TempFolder folder;
  SystemFiles files;
  write_bytes("clock.ini", "old\r\n");
  // As an editor may hold it: shared for reading and writing, not for deletion or renaming.
  HANDLE held = CreateFileW(L"clock.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const storage::WriteResult result = files.replace("clock.ini", "new\r\n");
  CloseHandle(held);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.where, "rename");
  EXPECT_EQ(read_bytes("clock.ini"), "old\r\n");
  // Wine's ReplaceFileW leaves an empty file of its own ("rf*.tmp") when it fails; the
  // program's temporary file is gone.
  for (const std::wstring& name : names_in(".")) EXPECT_FALSE(name.starts_with(L".clock.ini"));
}

TEST(WindowsFiles, HiddenSystemAndFolderNamesAreNoOrdinaryFiles) {
  TempFolder folder;
  SystemFiles files;
  for (const wchar_t* name : {L"plain", L"read only", L"hidden", L"system"}) {
    write_bytes(name, "x");
  }
  SetFileAttributesW(L"read only", FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(L"hidden", FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(L"system", FILE_ATTRIBUTE_SYSTEM);
  std::filesystem::create_directory("folder");
  struct Case {
    const char* name;
    bool ordinary;
  };
  const Case cases[] = {{"plain", true},   {"read only", true}, {"hidden", false},
                        {"system", false}, {"folder", false},   {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.is_ordinary_file(c.name), c.ordinary);
  }
  SetFileAttributesW(L"read only", FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, ReadingTellsAbsentFromFailed) {
  TempFolder folder;
  SystemFiles files;
  write_bytes("file", std::string("a\0\r\n", 4));
  std::filesystem::create_directory("folder");
  const storage::ReadResult file = files.read("file");
  EXPECT_EQ(file.status, ReadStatus::ok);
  EXPECT_EQ(file.bytes, std::string("a\0\r\n", 4));
  EXPECT_EQ(files.read("missing").status, ReadStatus::absent);
  EXPECT_EQ(files.read("folder").status, ReadStatus::absent);
  EXPECT_EQ(files.read("missing/below").status, ReadStatus::absent);

  // A file that another program holds without sharing cannot be read: that is no absence.
  write_bytes("locked", "x");
  HANDLE held = CreateFileW(L"locked", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.read("locked").status, ReadStatus::failed);
  CloseHandle(held);
}

}  // namespace

TEST(WindowsClock, TheWaitForTheNextSecondEndsWithTheClockShowingIt) {
  // Near the end of a second and at its start alike: the wait sleeps most of the second and
  // watches the rest, and a reading right after it shows the new second, so the tick that
  // waited reads the minute at once.
  win32::SystemClock clock;
  for (int i = 0; i < 3; ++i) {
    const window::LocalTime before = clock.now();
    clock.wait_for_second_after(before);
    const window::LocalTime after = clock.now();
    EXPECT_NE(after.second, before.second) << "wait " << i;
    if (i == 1) Sleep(990 - static_cast<DWORD>(after.millisecond % 990));
  }
}
