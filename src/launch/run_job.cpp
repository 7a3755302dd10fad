// The process entry: the command line, the hidden window, the job file, the
// render and the exit code. The exit code is the only report: 1 when the
// command line or the window failed before any job was looked at, 0 on every
// other path.
#include "launch/run_job.h"

#include "render/render_watermark.h"

namespace {

constexpr WCHAR kClassName[] = WSTR("WMark");
constexpr WCHAR kWindowTitle[] = WSTR("Title");

// Release, in this order: the class, the token array, the job buffer.
void ReleaseJobResources(HINSTANCE instance, LPWSTR* tokens, HGLOBAL jobMemory) {
  UnregisterClassW(kClassName, instance);
  LocalFree(tokens);
  GlobalUnlock(jobMemory);
  GlobalFree(jobMemory);
}

}  // namespace

LRESULT CALLBACK WatermarkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunJob(HINSTANCE instance) {
  // 1. The job buffer; a missing one is noticed after the window exists.
  HGLOBAL jobMemory = GlobalAlloc(GPTR, kWatermarkJobSize);
  auto* job = static_cast<WatermarkJob*>(GlobalLock(jobMemory));

  // 2.-3. Exactly two tokens, each fitting its path buffer; anything else
  //       ends at once, before any window or file.
  int tokenCount = 0;
  LPWSTR* tokens = CommandLineToArgvW(GetCommandLineW(), &tokenCount);
  if (!tokens || tokenCount != 2 || lstrlenW(tokens[0]) >= MAX_PATH || lstrlenW(tokens[1]) >= MAX_PATH) {
    // The process ends here; handing the two blocks back first changes
    // nothing that anybody can observe.
    LocalFree(tokens);
    GlobalUnlock(jobMemory);
    GlobalFree(jobMemory);
    return 1;
  }

  // 4. The two paths.
  WCHAR jobPath[MAX_PATH];
  WCHAR outputPath[MAX_PATH];
  lstrcpyW(jobPath, tokens[0]);
  lstrcpyW(outputPath, tokens[1]);

  // 5. The window class.
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(WNDCLASSEXW);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WatermarkWndProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kClassName;
  windowClass.hIconSm = nullptr;
  RegisterClassExW(&windowClass);

  // 6. The hidden window.
  HWND window = CreateWindowExW(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                                0, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    ReleaseJobResources(instance, tokens, jobMemory);
    return 1;
  }

  // 7. The window is shown hidden and updated.
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);

  // 8. No job buffer: nothing to render.
  if (!job) {
    ReleaseJobResources(instance, tokens, jobMemory);
    return 0;
  }

  // 9. The job file, with no sharing while it is read.
  HANDLE jobFile = CreateFileW(jobPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (jobFile == INVALID_HANDLE_VALUE) {
    ReleaseJobResources(instance, tokens, jobMemory);
    return 0;
  }

  // 10. Only a complete record is rendered; the count alone decides.
  DWORD bytesRead = 0;
  ReadFile(jobFile, job, kWatermarkJobSize, &bytesRead, nullptr);
  CloseHandle(jobFile);
  if (bytesRead == kWatermarkJobSize) RenderWatermark(job, outputPath);

  // 11. Release what the process holds.
  ReleaseJobResources(instance, tokens, jobMemory);
  return 0;
}
