// The Win32 subset that wmark calls, declared for the portable build.
//
// Names, constants, signatures and structure layouts are those of the
// platform, so that the same system code compiles against either this file or
// <windows.h>. Structures that files depend on keep their exact sizes
// (BITMAPINFOHEADER 40 bytes, checked below).
//
// Units, as the platform defines them:
//   - device pixels, origin at the top-left pixel, x right, y down;
//   - lfEscapement in tenths of a degree, counter-clockwise on the page;
//   - lfHeight > 0 asks for a character-cell height, < 0 for an em height;
//   - COLORREF is 0x00BBGGRR; DIB pixels are stored B, G, R;
//   - a DIB with a positive biHeight stores its rows bottom-up;
//   - WCHAR strings are UTF-16; paths carry POSIX bytes losslessly (see
//     command_line.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- scalar types
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using WCHAR = char16_t;
using ATOM = WORD;
using COLORREF = DWORD;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using INT_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using LPVOID = void*;
using LPCVOID = const void*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPDWORD = DWORD*;
using PLONG = LONG*;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0

// --------------------------------------------------------------------- handles
// Typed handles: each kind is a distinct pointer type, as in a STRICT build.
using HANDLE = void*;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
// These structs are only declared here, so a handle can be passed and compared but not
// dereferenced. The distinct types make an HDC given for an HWND a compile error. HGDIOBJ is a
// plain void pointer and accepts any of them, so SelectObject and DeleteObject get no such check.
struct HINSTANCE__;
struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HFONT__;
struct HPEN__;
struct HBRUSH__;
struct HICON__;
struct HMENU__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HWND = HWND__*;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HFONT = HFONT__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HMENU = HMENU__*;

// Failure value of CreateFileW. It is not null, so a test against nullptr would take a failed open
// for a good handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
// The cast to WORD clears everything above bit 15, which is how IsIntResource tells an identifier
// from a string address. The result is a number in pointer form and must not be dereferenced.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

// ------------------------------------------------------------------ structures
struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
// Right and bottom lie one past the last pixel, so width is right - left with no correction. A
// default-sized window at the origin has right 768 and bottom 576.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

#pragma pack(push, 2)
// Packing to 2 moves no field, since each already falls on its natural offset. It lowers the
// alignment of the struct to 2, so a header may start at an offset that is not a multiple of 4.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes in every file");

// Blue comes first here, while a COLORREF keeps red in its lowest byte. Convert between the two
// channel by channel; copying the 32-bit value swaps red and blue.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
// The one-element array marks where the colour table starts. A longer table needs storage
// allocated beyond sizeof(BITMAPINFO), which is 44 bytes.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Counts the terminating NUL, so a face name holds at most 31 UTF-16 units.
#define LF_FACESIZE 32
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs make 20 bytes, the eight BYTE fields 8 and the face name 32 * 2 = 64, together 92
// with no padding.
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW layout");

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW*;

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
// cbSize must be set to sizeof(WNDCLASSEXW) before registering, and lpszClassName must be a real
// string rather than an atom; otherwise RegisterClassExW returns 0 with ERROR_INVALID_PARAMETER.
struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// lParam of WM_NCCREATE and WM_CREATE. Defaults are already resolved in it: a CW_USEDEFAULT width
// arrives as cx 768 and cy 576. Height precedes width and y precedes x, so positional
// initialisation is easily swapped. The struct is a local of CreateWindowExW, so a procedure must
// not keep its address.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// lParam of WM_GETMINMAXINFO.
struct MINMAXINFO {
  // CreateWindowExW zeroes the struct, then sets ptMaxSize and ptMaxTrackSize to 1024 x 768 before
  // sending it.
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// ------------------------------------------------------------------- constants
// Memory
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
// Equals 0xFFFFFFFF, which can also be the low half of a valid position beyond 4 GiB. When the
// high half is in use, GetLastError has to decide.
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
// Far above the 260 of Windows: a WCHAR buffer of this length takes 8192 bytes, which counts when
// it is a local variable.
#define MAX_PATH 4096  // the POSIX path limit, in UTF-16 units with the NUL

// Error codes (GetLastError)
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
// Further codes that the portable kernel and window services report.
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_FILE_EXISTS 80u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_SEEK_ON_DEVICE 132u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
// UnregisterClassW reports this while the window count of the class is above zero, so destroy the
// windows first.
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

// Windows
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define COLOR_WINDOW 5
// 32512 is 0x7F00, the lowest identifier IsSystemCursor accepts; LoadCursorW turns it into the
// handle 0x60007F00.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define WS_OVERLAPPED 0x00000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_VISIBLE 0x10000000u
// Adds up to 0x00CF0000. WS_VISIBLE is not part of it, so such a window starts hidden until
// ShowWindow.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// The smallest int. CreateWindowExW looks for it in X and nWidth, and each then settles its
// partner too: Y becomes 0, or the height 576. Given for nHeight alone it is just a negative
// extent and is clamped to 0.
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
// lParam packs the client width in the low word and the height in the high word: 768 x 576 gives
// 0x02400300.
#define WM_SIZE 0x0005u
#define WM_MOVE 0x0003u
#define WM_PAINT 0x000Fu
#define WM_SHOWWINDOW 0x0018u
#define WM_GETMINMAXINFO 0x0024u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
// lParam points to a RECT that enters as the window rectangle and leaves as the client one.
// DefWindowProcW does not touch it, so both are then equal.
#define WM_NCCALCSIZE 0x0083u

// GDI
#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define TRANSPARENT 1
#define OPAQUE 2
// Alignment values are not all single bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE
// (24) contains TA_BOTTOM (8). Mask the whole group and compare, or centred text passes for
// right-aligned.
#define TA_NOUPDATECP 0u
#define TA_UPDATECP 1u
#define TA_LEFT 0u
#define TA_RIGHT 2u
#define TA_CENTER 6u
#define TA_TOP 0u
#define TA_BOTTOM 8u
#define TA_BASELINE 24u
#define GDI_ERROR 0xFFFFFFFFu
// A COLORREF has a zero top byte, so this cannot collide with a real colour.
#define CLR_INVALID 0xFFFFFFFFu
#define PS_SOLID 0
#define PS_NULL 5
#define BS_SOLID 0u
#define BS_NULL 1u
#define BS_HOLLOW BS_NULL
#define SRCCOPY 0x00CC0020u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// Results of the clip calls.
#define ERROR 0
// An empty clip is a successful result, distinct from ERROR, which is 0.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
// Zero, so a zero-filled LOGFONTW asks for this set and not for DEFAULT_CHARSET.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_TT_PRECIS 4
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// ------------------------------------------------------------------- functions
// Kernel: memory, strings, files, errors
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
HLOCAL WINAPI LocalFree(HLOCAL hMem);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Counts UTF-16 units, not characters: a surrogate pair adds 2.
int WINAPI lstrlenW(LPCWSTR lpString);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);
BOOL WINAPI SetEndOfFile(HANDLE hFile);
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
BOOL WINAPI CloseHandle(HANDLE hObject);

// Command line (shell32 for the split)
LPWSTR WINAPI GetCommandLineW();
// The pointer array and its strings share one block, released by a single LocalFree on the
// returned pointer.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// User interface: class, window, cursor, screen context
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx);
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// The class procedure runs before this returns, so it must use the handle it is passed, not a
// variable that receives the result.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// The handle stays valid through WM_NCDESTROY. A nested call from within those messages fails with
// ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI DestroyWindow(HWND hWnd);
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI UpdateWindow(HWND hWnd);
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// Graphics: contexts and objects
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
// Returns the object it replaces; keep it and select it back before deleting the new one.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
HGDIOBJ WINAPI GetStockObject(int i);
int WINAPI SetBkMode(HDC hdc, int mode);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
// Call before touching DIB memory directly, since drawing may still be queued on the platform.
BOOL WINAPI GdiFlush();

// Graphics: bitmaps and blits
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);

// Graphics: fonts and text
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);

// Graphics: pens, brushes and shapes
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
// The last point is joined to the first, so the start need not be repeated.
BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
