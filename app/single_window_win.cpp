// One window on Windows: a named mutex in the session says who came first;
// the first's message-only window takes the others' files by WM_COPYDATA
// (Qt's event loop dispatches every window of its thread, so it needs no
// thread of its own, and no Qt Network).
#include "app/single_window.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace corvane::app {
namespace {

// Local\: this session's, so that another user's Corvane is not ours.
constexpr wchar_t kMutexName[] = L"Local\\Corvane.SingleWindow";
constexpr wchar_t kWindowClass[] = L"Corvane.SingleWindow";
// Marks our message among any other WM_COPYDATA.
constexpr ULONG_PTR kFilesMessage = 0x434F5256;  // "CORV"
// How long a later process waits for the first one's window: the first may
// still be loading Qt when Explorer has started the twelfth.
constexpr DWORD kWaitForFirstMs = 15000;

}  // namespace

struct SingleWindow::State {
  HANDLE mutex = nullptr;
  bool first = false;
  HWND window = nullptr;
  std::function<void(const QStringList&)> received;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (state && data && data->dwData == kFilesMessage && data->lpData) {
        // Paths separated by NULs, UTF-16.
        const QString joined = QString::fromWCharArray(static_cast<const wchar_t*>(data->lpData),
                                                       static_cast<int>(data->cbData / sizeof(wchar_t)));
        const QStringList files = joined.split(QChar(u'\0'), Qt::SkipEmptyParts);
        if (state->received) state->received(files);
        return TRUE;
      }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

SingleWindow::SingleWindow() : state_(std::make_unique<State>()) {
  state_->mutex = ::CreateMutexW(nullptr, FALSE, kMutexName);
  // Without the mutex nothing can be shared: this process goes it alone.
  state_->first = state_->mutex == nullptr || ::GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleWindow::~SingleWindow() {
  if (state_->window) ::DestroyWindow(state_->window);
  if (state_->mutex) ::CloseHandle(state_->mutex);
}

bool SingleWindow::first() const { return state_->first; }
bool SingleWindow::listening() const { return state_->window != nullptr; }

bool SingleWindow::HandOver(const QStringList& files) {
  const std::wstring joined = files.join(QChar(u'\0')).toStdWString();
  COPYDATASTRUCT data{};
  data.dwData = kFilesMessage;
  data.cbData = static_cast<DWORD>((joined.size() + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(joined.c_str());
  const ULONGLONG until = ::GetTickCount64() + kWaitForFirstMs;
  do {
    if (HWND first = ::FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, nullptr)) {
      DWORD_PTR took = 0;
      if (::SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                kWaitForFirstMs, &took) &&
          took == TRUE) {
        return true;
      }
    }
    ::Sleep(50);
  } while (::GetTickCount64() < until);
  return false;
}

void SingleWindow::Listen(std::function<void(const QStringList&)> received) {
  if (!state_->first || !state_->mutex) return;
  state_->received = std::move(received);
  WNDCLASSW type{};
  type.lpfnWndProc = &State::Proc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  ::RegisterClassW(&type);
  state_->window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  if (state_->window) ::SetWindowLongPtrW(state_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));
}

}  // namespace corvane::app
