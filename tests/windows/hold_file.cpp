// Holds a file open as another program would (a player, a virus scanner):
// readable by others, not deletable, until it is killed or SECONDS pass.
// Says "held" once it holds it.
//   hold_file.exe FILE SECONDS
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc != 3) return 2;
  HANDLE h = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::puts("held");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000u);
  ::CloseHandle(h);
  return 0;
}
