/* winlaunch: starts a program the way wmark's caller does, for the tests
 * that run wmark.exe under Wine.
 *
 *   winlaunch.exe PROGRAM [ARG...]
 *   winlaunch.exe --verbatim PROGRAM [TEXT...]
 *
 * CreateProcessW gets PROGRAM as lpApplicationName and a command line made
 * of the ARGs alone, with no program name in front. Each ARG is quoted, so a
 * path with blanks stays one token; with --verbatim the TEXTs are joined by
 * single blanks exactly as given, so a test can hand over any command line
 * at all. No ARG gives an empty command line.
 *
 * Waits for the program and exits with its exit code; 126 when winlaunch's
 * own arguments are wrong and 127 when the program could not be started,
 * both with a line on stderr (winlaunch is a console program).
 */
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

enum { kUsageError = 126, kStartError = 127 };

/* Appends one argument quoted so that CommandLineToArgvW gives it back
 * unchanged: backslashes are literal except in front of a quote, where each
 * one has to be doubled, and a quote inside is escaped with one more. */
static wchar_t* AppendQuoted(wchar_t* out, const wchar_t* arg) {
  *out++ = L'"';
  for (const wchar_t* p = arg;; ++p) {
    size_t backslashes = 0;
    while (*p == L'\\') {
      ++backslashes;
      ++p;
    }
    if (*p == L'\0') {
      for (size_t i = 0; i < 2 * backslashes; ++i) *out++ = L'\\';
      break;
    }
    if (*p == L'"') {
      for (size_t i = 0; i < 2 * backslashes + 1; ++i) *out++ = L'\\';
    } else {
      for (size_t i = 0; i < backslashes; ++i) *out++ = L'\\';
    }
    *out++ = *p;
  }
  *out++ = L'"';
  return out;
}

static wchar_t* AppendVerbatim(wchar_t* out, const wchar_t* arg) {
  size_t length = wcslen(arg);
  wmemcpy(out, arg, length);
  return out + length;
}

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  BOOL verbatim = FALSE;
  if (argc > first && wcscmp(argv[first], L"--verbatim") == 0) {
    verbatim = TRUE;
    ++first;
  }
  if (argc <= first) {
    fputs("usage: winlaunch.exe [--verbatim] PROGRAM [ARG...]\n", stderr);
    return kUsageError;
  }
  const wchar_t* program = argv[first];

  /* Worst case per argument: every character escaped, two quotes and a blank. */
  size_t capacity = 1;
  for (int i = first + 1; i < argc; ++i) capacity += 2 * wcslen(argv[i]) + 3;
  wchar_t* commandLine = (wchar_t*)calloc(capacity, sizeof(wchar_t));
  if (!commandLine) return kStartError;
  wchar_t* end = commandLine;
  for (int i = first + 1; i < argc; ++i) {
    if (i > first + 1) *end++ = L' ';
    end = verbatim ? AppendVerbatim(end, argv[i]) : AppendQuoted(end, argv[i]);
  }
  *end = L'\0';

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  /* The command line buffer must be writable: CreateProcessW may change it. */
  if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "winlaunch: cannot start %ls (error %lu)\n", program, (unsigned long)GetLastError());
    free(commandLine);
    return kStartError;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = kStartError;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  free(commandLine);
  return (int)exitCode;
}
