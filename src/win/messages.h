// Threads and message queues: GetCurrentThreadId, GetMessageW, PeekMessageW, TranslateMessage,
// DispatchMessageW, PostThreadMessageW, PostMessageW, PostQuitMessage, GetModuleHandleW,
// RegisterWindowMessageW.
//
// Each call is a member named after the Windows function in camelCase (GetMessageW ->
// getMessage). Calls that can fail return Result; the error carries the system code
// (win/errors.h). Threads are the process's own threads: a thread gets its id at its first
// call and its message queue at its first message call, and loses its hooks and windows when
// it ends. Low-level hooks installed by a thread run on it only while it waits in getMessage
// or calls peekMessage, as on Windows.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class Messages {
 public:
  virtual ~Messages() = default;

  virtual DWORD getCurrentThreadId() = 0;
  // GetModuleHandleW(NULL): this program's module.
  virtual Result<HINSTANCE> getModuleHandle() = 0;

  // GetMessageW: true with a message, false when WM_QUIT was taken (its wParam in `msg`).
  // `hwnd` kNoWindow and a 0..0 range take every message of the thread.
  virtual Result<bool> getMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) = 0;
  // PeekMessageW: never waits; PM_REMOVE takes the message. Creates the thread's queue.
  virtual bool peekMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) = 0;
  // TranslateMessage: this stand-in makes no character messages; false.
  virtual bool translateMessage(const MSG& msg) = 0;
  // DispatchMessageW: runs the window procedure of msg.hwnd; 0 for thread messages.
  virtual LRESULT dispatchMessage(const MSG& msg) = 0;

  // PostThreadMessageW: fails with ERROR_INVALID_THREAD_ID when the thread has no queue.
  virtual Result<void> postThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // PostMessageW to a window's thread.
  virtual Result<void> postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // PostQuitMessage: WM_QUIT once the calling thread's queue holds nothing else.
  virtual void postQuitMessage(int exitCode) = 0;
  // RegisterWindowMessageW: the message of a name, from 0xC000 to 0xFFFF, the same for every
  // program of the computer and whatever the letters' case. Names share one table with
  // registered clipboard formats. An empty name fails with ERROR_INVALID_NAME, one over 255
  // units with ERROR_INVALID_PARAMETER.
  virtual Result<UINT> registerWindowMessage(std::u16string_view name) = 0;
};

}  // namespace vrel::win
