// The claim of a folder by the window that keeps its plan (see window/one_window.h), on Windows:
// a named mutex of the session, named after the folder's volume and file index, which exists for
// as long as a process holds it, and beside it a named block of shared memory in which the first
// window publishes its handle. A later start that finds the mutex brings that window to the
// front and ends.
#pragma once

#include <windows.h>

#include <string>

#include "window/one_window.h"

namespace win32 {

class FolderClaim {
 public:
  enum class Outcome {
    claimed,      // this start keeps the folder's plan
    handed_over,  // the folder's window came to the front; this start ends
    unreachable,  // the folder is claimed but its window could not be found; this start ends
  };

  FolderClaim() = default;
  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // Claims `folder`, or brings the window that holds it forward, trying for up to `wait_ms`
  // while that window is still being made.
  Outcome claim(const std::wstring& folder = L".", int wait_ms = window::first_window_wait_ms);
  // After a claim: `window` is the one a later start brings forward.
  void publish(HWND window);

 private:
  HWND published_window() const;

  HANDLE mutex_ = nullptr;
  HANDLE mapping_ = nullptr;
  std::wstring mapping_name_;
};

}  // namespace win32
