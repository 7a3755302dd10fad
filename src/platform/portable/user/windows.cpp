// User interface services: the system cursors, window classes, windows with
// their creation messages, visibility and painting, and the screen context.
//
// There is no display. A window is a record that receives, synchronously and
// in the platform's order, the messages that creating, showing, updating and
// destroying it send to its class procedure; no message loop exists. The
// sequences below were measured on a real Win32 implementation with an
// overlapped window of wmark's own style:
//   create (hidden):  WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE
//   NCCREATE FALSE:   ... WM_NCCREATE, WM_NCDESTROY; creation fails
//   CREATE -1:        ... WM_CREATE, WM_NCDESTROY; creation fails
//   ShowWindow:       WM_SHOWWINDOW only when visibility changes; the first
//                     showing also sends WM_SIZE and WM_MOVE
//   UpdateWindow:     WM_PAINT only for a visible window that needs painting
//   DestroyWindow:    WM_DESTROY, WM_NCDESTROY
// The activation and position messages that showing a window also sends on
// a real display are not modelled.
//
// Units: pixels, y down, on a screen of 1024 x 768.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/portable/gdi/gdi_objects.h"
#include "platform/portable/gdi/text/font_engine/font_mapper.h"

namespace wmark::portable {
namespace {

constexpr int kScreenWidthPx = 1024;
constexpr int kScreenHeightPx = 768;
// CW_USEDEFAULT places a top-level window at the origin and gives it three
// quarters of the screen (measured: 768 x 576), whatever height was passed.
constexpr int kDefaultWidthPx = kScreenWidthPx * 3 / 4;
constexpr int kDefaultHeightPx = kScreenHeightPx * 3 / 4;

constexpr ATOM kFirstClassAtom = 0xC000;  // the platform's range of string atoms
constexpr std::uintptr_t kFirstWindowHandle = 0x50000000;
constexpr std::uintptr_t kCursorHandleBase = 0x60000000;

[[nodiscard]] bool IsIntResource(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
[[nodiscard]] WORD ResourceId(LPCWSTR name) { return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)); }

// Class names compare without regard to case. Only ASCII letters are folded;
// class names in this program are ASCII.
[[nodiscard]] std::u16string FoldedName(LPCWSTR name) {
  std::u16string folded;
  for (; *name != 0; ++name) {
    const WCHAR c = *name;
    folded.push_back(c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c);
  }
  return folded;
}

[[nodiscard]] LPARAM PackPoint(int low, int high) {
  const auto bits = static_cast<DWORD>(static_cast<WORD>(low)) | (static_cast<DWORD>(static_cast<WORD>(high)) << 16);
  return static_cast<LPARAM>(bits);
}

struct WindowClass {
  std::u16string folded;
  HINSTANCE instance = nullptr;
  WNDPROC procedure = nullptr;
  int windows = 0;  // a class with windows cannot be withdrawn
};

struct Window {
  ATOM classAtom = 0;
  WNDPROC procedure = nullptr;
  RECT windowRect{};  // in screen coordinates
  RECT clientRect{};  // in screen coordinates, as WM_NCCALCSIZE left it
  bool visible = false;
  bool needsPaint = false;
  bool sized = false;       // WM_SIZE and WM_MOVE have been sent
  bool destroying = false;  // WM_DESTROY is under way
};

struct UserState {
  std::map<ATOM, WindowClass> classes;
  ATOM nextAtom = kFirstClassAtom;
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::uintptr_t nextWindow = kFirstWindowHandle;
};

UserState& User() {
  static UserState state;
  return state;
}

[[nodiscard]] Window* LookupWindow(HWND hwnd) {
  UserState& user = User();
  auto it = user.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == user.windows.end() ? nullptr : it->second.get();
}

// A class given by name or by atom; with `exact`, only one registered for
// this instance (as withdrawing and re-registering need), otherwise the one
// for this instance first and else any of that name.
[[nodiscard]] WindowClass* FindClass(LPCWSTR name, HINSTANCE instance, bool exact, ATOM* atom) {
  UserState& user = User();
  if (IsIntResource(name)) {
    auto it = user.classes.find(ResourceId(name));
    if (it == user.classes.end() || (exact && it->second.instance != instance)) return nullptr;
    *atom = it->first;
    return &it->second;
  }
  const std::u16string folded = FoldedName(name);
  WindowClass* fallback = nullptr;
  for (auto& [key, cls] : user.classes) {
    if (cls.folded != folded) continue;
    if (cls.instance == instance) {
      *atom = key;
      return &cls;
    }
    if (!exact && !fallback) {
      *atom = key;
      fallback = &cls;
    }
  }
  return fallback;
}

// Sends one message to the window's procedure and returns its answer. The
// procedure may create or destroy windows, so no reference into the tables
// is held across the call.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const Window* window = LookupWindow(hwnd);
  if (!window || !window->procedure) return 0;
  const WNDPROC procedure = window->procedure;
  return procedure(hwnd, message, wParam, lParam);
}

// Removes the record; the window's messages have been sent.
void Forget(HWND hwnd) {
  UserState& user = User();
  auto it = user.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == user.windows.end()) return;
  auto cls = user.classes.find(it->second->classAtom);
  if (cls != user.classes.end() && cls->second.windows > 0) --cls->second.windows;
  user.windows.erase(it);
}

void SendSizeAndMove(HWND hwnd) {
  Window* window = LookupWindow(hwnd);
  if (!window || window->sized) return;
  window->sized = true;
  const RECT client = window->clientRect;
  Send(hwnd, WM_SIZE, 0 /* SIZE_RESTORED */, PackPoint(client.right - client.left, client.bottom - client.top));
  Send(hwnd, WM_MOVE, 0, PackPoint(client.left, client.top));
}

// Changes visibility; WM_SHOWWINDOW goes out before the change takes effect.
void SetVisible(HWND hwnd, bool visible) {
  Send(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  Window* window = LookupWindow(hwnd);
  if (!window) return;
  window->visible = visible;
  if (visible) {
    window->needsPaint = true;
    SendSizeAndMove(hwnd);
  }
}

// The system cursors that LoadCursorW(NULL, ...) knows.
[[nodiscard]] bool IsSystemCursor(WORD id) {
  return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651 && id != 32647);
}

}  // namespace
}  // namespace wmark::portable

using namespace wmark::portable;

// --------------------------------------------------------------------- cursor
// Each system cursor has one fixed handle; no module of this program carries
// cursor resources of its own.
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (hInstance || !IsIntResource(lpCursorName) || !IsSystemCursor(ResourceId(lpCursorName))) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(kCursorHandleBase + ResourceId(lpCursorName));
}

// -------------------------------------------------------------------- classes
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpfnWndProc || !lpwcx->lpszClassName ||
      IsIntResource(lpwcx->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ATOM existing = 0;
  if (FindClass(lpwcx->lpszClassName, lpwcx->hInstance, true, &existing)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  UserState& user = User();
  if (user.nextAtom == 0) {  // all 16 384 string atoms are used up
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const ATOM atom = user.nextAtom;
  user.nextAtom = static_cast<ATOM>(user.nextAtom + 1);
  WindowClass& cls = user.classes[atom];
  cls.folded = FoldedName(lpwcx->lpszClassName);
  cls.instance = lpwcx->hInstance;
  cls.procedure = lpwcx->lpfnWndProc;
  return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  ATOM atom = 0;
  WindowClass* cls = lpClassName ? FindClass(lpClassName, hInstance, true, &atom) : nullptr;
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  User().classes.erase(atom);
  return TRUE;
}

// -------------------------------------------------------------------- windows
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  ATOM atom = 0;
  const WindowClass* cls = lpClassName ? FindClass(lpClassName, hInstance, false, &atom) : nullptr;
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (hWndParent && !LookupWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (X == CW_USEDEFAULT) {
    X = 0;
    Y = 0;
  }
  if (nWidth == CW_USEDEFAULT) {
    nWidth = kDefaultWidthPx;
    nHeight = kDefaultHeightPx;
  }

  UserState& user = User();
  auto record = std::make_unique<Window>();
  record->classAtom = atom;
  record->procedure = cls->procedure;
  // Extents are clamped at zero, so the right and bottom edges cannot overflow.
  nWidth = nWidth < 0 ? 0 : nWidth;
  nHeight = nHeight < 0 ? 0 : nHeight;
  record->windowRect = RECT{X, Y, static_cast<LONG>(static_cast<std::int64_t>(X) + nWidth),
                            static_cast<LONG>(static_cast<std::int64_t>(Y) + nHeight)};
  record->clientRect = record->windowRect;
  const auto hwnd = reinterpret_cast<HWND>(user.nextWindow);
  user.nextWindow += 2;
  user.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));
  ++user.classes[atom].windows;

  CREATESTRUCTW create{};
  create.lpCreateParams = lpParam;
  create.hInstance = hInstance;
  create.hMenu = hMenu;
  create.hwndParent = hWndParent;
  create.cy = nHeight;
  create.cx = nWidth;
  create.y = Y;
  create.x = X;
  create.style = static_cast<LONG>(dwStyle);
  create.lpszName = lpWindowName;
  create.lpszClass = lpClassName;
  create.dwExStyle = dwExStyle;

  MINMAXINFO limits{};
  limits.ptMaxSize = POINT{kScreenWidthPx, kScreenHeightPx};
  limits.ptMaxTrackSize = POINT{kScreenWidthPx, kScreenHeightPx};
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));

  if (Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
    Send(hwnd, WM_NCDESTROY, 0, 0);
    Forget(hwnd);
    return nullptr;
  }
  Window* window = LookupWindow(hwnd);
  if (!window) return nullptr;  // the procedure destroyed it
  RECT area = window->windowRect;
  Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&area));
  if ((window = LookupWindow(hwnd)) == nullptr) return nullptr;
  window->clientRect = area;

  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    Send(hwnd, WM_NCDESTROY, 0, 0);
    Forget(hwnd);
    return nullptr;
  }
  if (!LookupWindow(hwnd)) return nullptr;
  if (dwStyle & WS_VISIBLE) SetVisible(hwnd, true);
  return LookupWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  Window* window = LookupWindow(hWnd);
  if (!window || window->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->destroying = true;
  window->visible = false;
  Send(hWnd, WM_DESTROY, 0, 0);
  Send(hWnd, WM_NCDESTROY, 0, 0);
  Forget(hWnd);
  return TRUE;
}

LRESULT WINAPI DefWindowProcW(HWND /*hWnd*/, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return Msg == WM_NCCREATE ? TRUE : 0;
}

// Returns whether the window was visible before the call.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  const Window* window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasVisible = window->visible;
  const bool visible = nCmdShow != SW_HIDE;
  if (visible != wasVisible) SetVisible(hWnd, visible);
  return wasVisible ? TRUE : FALSE;
}

// A hidden window has nothing to paint; a visible one is painted once.
BOOL WINAPI UpdateWindow(HWND hWnd) {
  Window* window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->visible && window->needsPaint) {
    window->needsPaint = false;
    Send(hWnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

// ------------------------------------------------------------ screen context
// Every window draws through the one screen context: there is no display
// surface of a window's own to reach.
HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd && !LookupWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A render asks for the screen context first, then makes its canvas, and
  // asks for its font last. Under an address-space limit the font
  // configuration loads here, before the canvas; otherwise a large canvas
  // starts its load on a thread of its own (CreateDIBSection), and a small
  // one leaves it to the first match.
  LoadFontConfigBeforeCanvas();
  return ScreenDC();
}

// The screen context is shared and lives as long as the process; releasing
// it only answers as the platform does.
int WINAPI ReleaseDC(HWND /*hWnd*/, HDC hDC) { return hDC && hDC == ScreenDC() ? 1 : 0; }
