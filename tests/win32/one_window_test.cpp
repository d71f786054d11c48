// One window per folder on Windows: the claim by the folder's identity, the first window
// brought forward, and a claim whose window never appears; and the end of the session, which
// ends the window as END does.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/owed_strike.h"
#include "support/temp_folder.h"
#include "win32/one_window.h"
#include "win32_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using win32::FolderClaim;

TEST(FolderClaim, ALaterStartInTheSameFolderBringsTheFirstForward) {
  TempFolder folder;
  fs::create_directories("plan/inner");
  fs::create_directory("other");
  HWND first_window = CreateWindowExW(0, L"STATIC", L"first", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(first_window);
  FolderClaim first;
  ASSERT_EQ(first.claim(L"plan", 1000), FolderClaim::Outcome::claimed);
  first.publish(first_window);

  const std::wstring full_name = fs::absolute("plan").wstring();
  struct Case {
    const char* name;
    const wchar_t* folder;
    FolderClaim::Outcome outcome;
  };
  const Case cases[] = {
      {"the same folder", L"plan", FolderClaim::Outcome::handed_over},
      {"the same folder by another name", L"plan\\inner\\..", FolderClaim::Outcome::handed_over},
      {"the same folder by its full name", full_name.c_str(), FolderClaim::Outcome::handed_over},
      {"another folder", L"other", FolderClaim::Outcome::claimed},
      {"a folder inside it", L"plan\\inner", FolderClaim::Outcome::claimed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderClaim later;
    EXPECT_EQ(later.claim(c.folder, 1000), c.outcome);
  }
  EXPECT_TRUE(fs::is_empty("other"));
  EXPECT_TRUE(fs::is_empty("plan/inner"));
  DestroyWindow(first_window);
}

TEST(FolderClaim, AClaimWhoseWindowNeverAppearsIsReportedNotDoubled) {
  TempFolder folder;
  fs::create_directory("plan");
  {
    FolderClaim first;  // claims, but never publishes a window
    ASSERT_EQ(first.claim(L"plan", 1000), FolderClaim::Outcome::claimed);
    const DWORD start = GetTickCount();
    FolderClaim later;
    EXPECT_EQ(later.claim(L"plan", 300), FolderClaim::Outcome::unreachable);
    EXPECT_GE(GetTickCount() - start, 290u) << "the first window is given its time to appear";
  }
  // Once the first start is gone, the folder is free again.
  FolderClaim next;
  EXPECT_EQ(next.claim(L"plan", 300), FolderClaim::Outcome::claimed);
}

using win32_testing::Win32FormTest;

TEST_F(Win32FormTest, TheEndOfTheSessionEndsTheWindowBeforeItsMessageReturns) {
  open();
  HWND window = form->hwnd();
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF))
      << "the program never holds the session up";
  // Another program refused, and the session goes on: nothing changes.
  SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  pump();
  EXPECT_TRUE(IsWindow(window));

  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  ASSERT_FALSE(IsWindow(window)) << "gone before the message returns, as END closes it";
  EXPECT_EQ(form->run(), 0) << "and the message loop ends at once";
}

TEST_F(Win32FormTest, TheEndOfTheSessionSentFromElsewhereEndsTheMessageLoop) {
  open();
  HWND window = form->hwnd();
  const DWORD loop_thread = GetCurrentThreadId();
  HANDLE loop_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // As a log-off sends them, from outside the window's thread, while its loop waits for messages.
  // A loop that goes on without its window is ended after 5 s by a WM_QUIT, and the test fails.
  std::thread session([&] {
    SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    if (WaitForSingleObject(loop_ended, 5000) != WAIT_OBJECT_0) {
      PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
    }
  });
  const DWORD began = GetTickCount();
  EXPECT_EQ(form->run(), 0);
  const DWORD took = GetTickCount() - began;
  SetEvent(loop_ended);
  session.join();
  CloseHandle(loop_ended);
  pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_LT(took, 5000u) << "the message loop went on without its window";
}

TEST(EndOfSession, AWriteBackThatFailsAgainGoesToTheDebugOutputNotToABox) {
  testing_support::TempFolder folder;
  testing_support::OwedStrike owed;
  win32_testing::Calls calls;
  win32::Win32Form form(owed.files, owed.clock, owed.player, win32_testing::recording(calls));
  form.show();
  owed.owe(form, form.shared());  // still owed when the session ends
  ASSERT_EQ(owed.files.writes, 1);
  SendMessageW(form.hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(form.hwnd(), nullptr);
  EXPECT_TRUE(calls.boxes.empty()) << "a box at log-off waits for no one";
  ASSERT_EQ(calls.debug_output.size(), 1u);
  EXPECT_EQ(calls.debug_output[0], L"porone: clock.ini に書き込めませんでした。");
}

}  // namespace
