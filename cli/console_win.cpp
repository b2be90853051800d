#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/console.h"

namespace corvane::cli {
namespace {

std::atomic<bool>* g_flag = nullptr;
UINT g_old_output_cp = 0;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) != 0;
}

// UTF-8 to a console as UTF-16: the C library's own console output goes
// through the ANSI code page one byte at a time. False when not a console.
bool WriteToConsole(DWORD which, std::string_view text) {
  HANDLE h = ::GetStdHandle(which);
  if (!IsConsole(h) || text.empty()) return IsConsole(h);
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  DWORD written = 0;
  return ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

void RestoreConsole() {
  if (g_old_output_cp != 0) ::SetConsoleOutputCP(g_old_output_cp);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!g_flag) return FALSE;
  g_flag->store(true);
  // Windows ends the process once this returns from a close, log-off or
  // shut-down (or after about 5 seconds): wait here while the merge stops
  // and removes its file; its return from main ends the process first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (int i = 0; i < 45; ++i) ::Sleep(100);
  }
  return TRUE;
}

}  // namespace

void PrepareProcess() {
  // Bytes out as they are: no "\n" to "\r\n" in the listings, which then read
  // the same as on Linux. The console shows them as UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT old = ::GetConsoleOutputCP();
  if (old != 0 && old != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    g_old_output_cp = old;
    std::atexit(RestoreConsole);
  }
}

Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) {
    strings_.assign(argv, argv + argc);
  } else {
    for (int i = 0; i < count; ++i) {
      const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string s(static_cast<std::size_t>(std::max(n, 1)), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
      s.resize(s.size() - 1);  // the terminating zero
      strings_.push_back(std::move(s));
    }
    ::LocalFree(wide);
  }
  for (auto& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

void CatchCancel(std::atomic<bool>* flag) {
  g_flag = flag;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WriteErr(std::string_view text) {
  if (!WriteToConsole(STD_ERROR_HANDLE, text)) std::fwrite(text.data(), 1, text.size(), stderr);
}

// _isatty says yes to NUL too; a console answers GetConsoleMode.
bool StderrIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

long WriteStdout(const char* data, std::size_t size) {
  if (WriteToConsole(STD_OUTPUT_HANDLE, {data, size})) return static_cast<long>(size);
  const auto count = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  return ::_write(1, data, count);
}

int CloseStdout() { return ::_close(1); }

}  // namespace corvane::cli
