// Window classes and windows: the messages their procedure receives, in the
// platform's order, and the answers of the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/portable/gdi/gdi_objects.h"

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
};

// What the recording procedure saw, and how it answers one message.
struct Recording {
  std::vector<Seen> messages;
  UINT refuse = 0;  // this message gets `refusal` instead of the default answer
  LRESULT refusal = 0;
  CREATESTRUCTW create{};  // as WM_NCCREATE delivered it
  std::u16string createdClass, createdTitle;
};
Recording recording;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  recording.messages.push_back({message, wParam});
  if (message == WM_NCCREATE) {
    recording.create = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
    recording.createdClass = recording.create.lpszClass;
    recording.createdTitle = recording.create.lpszName;
  }
  if (recording.refuse != 0 && message == recording.refuse) return recording.refusal;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::vector<UINT> TakeMessages() {
  std::vector<UINT> ids;
  for (const Seen& seen : recording.messages) ids.push_back(seen.message);
  recording.messages.clear();
  return ids;
}

// Each test registers a class of its own name and withdraws it at the end.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    recording = Recording{};
    name_ = u"KernelTest" + std::u16string(1, static_cast<char16_t>(u'A' + serial_++));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name_.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override { EXPECT_TRUE(UnregisterClassW(name_.c_str(), nullptr)); }

  // The hidden window as wmark creates it.
  HWND Create(LPVOID param = nullptr) {
    return CreateWindowExW(0, name_.c_str(), u"Title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                           nullptr, nullptr, nullptr, param);
  }

  std::u16string name_;
  static inline int serial_ = 0;
};

TEST_F(Windows, CreationSendsItsMessagesInOrder) {
  int marker = 0;
  const HWND window = Create(&marker);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TakeMessages(), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
  EXPECT_EQ(recording.create.lpCreateParams, &marker);
  EXPECT_EQ(recording.createdClass, name_);
  EXPECT_EQ(recording.createdTitle, u"Title");
  EXPECT_EQ(recording.create.style, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  // CW_USEDEFAULT: at the origin, three quarters of the screen; the height passed is ignored.
  EXPECT_EQ(recording.create.x, 0);
  EXPECT_EQ(recording.create.cx, 768);
  EXPECT_EQ(recording.create.cy, 576);

  // wmark hides and updates it: a hidden window changes nothing and paints nothing.
  EXPECT_FALSE(ShowWindow(window, SW_HIDE));
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_TRUE(TakeMessages().empty());

  EXPECT_EQ(GetDC(window), wmark::portable::ScreenDC());

  // The class cannot be withdrawn while it has a window.
  SetLastError(0);
  EXPECT_FALSE(UnregisterClassW(name_.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(TakeMessages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
}

TEST_F(Windows, TheProcedureCanRefuseCreation) {
  struct Case {
    UINT message;
    LRESULT answer;
    std::vector<UINT> sent;
  };
  const Case cases[] = {
      {WM_NCCREATE, FALSE, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    recording.refuse = c.message;
    recording.refusal = c.answer;
    EXPECT_EQ(Create(), nullptr) << "refused at " << c.message;
    EXPECT_EQ(TakeMessages(), c.sent) << "refused at " << c.message;
  }
  // No window is left behind: TearDown can withdraw the class.
}

TEST_F(Windows, ShowWindowAnswersTheFormerVisibility) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  TakeMessages();
  struct Step {
    int show;  // SW_*, or -1 for UpdateWindow
    BOOL answer;
    std::vector<UINT> sent;
    WPARAM firstWParam = 0;
  };
  const Step steps[] = {
      {SW_HIDE, FALSE, {}},
      {-1, TRUE, {}},
      {SW_SHOW, FALSE, {WM_SHOWWINDOW, WM_SIZE, WM_MOVE}, TRUE},  // the first showing also sizes and places it
      {SW_SHOWNORMAL, TRUE, {}},
      {-1, TRUE, {WM_PAINT}},
      {-1, TRUE, {}},  // painted already
      {SW_HIDE, TRUE, {WM_SHOWWINDOW}, FALSE},
      {SW_SHOW, FALSE, {WM_SHOWWINDOW}, TRUE},
  };
  int index = 0;
  for (const Step& step : steps) {
    const BOOL answer = step.show < 0 ? UpdateWindow(window) : ShowWindow(window, step.show);
    EXPECT_EQ(answer, step.answer) << "step " << index;
    const std::vector<Seen> seen = recording.messages;
    EXPECT_EQ(TakeMessages(), step.sent) << "step " << index;
    if (!seen.empty() && seen.front().message == WM_SHOWWINDOW) {
      EXPECT_EQ(seen.front().wParam, step.firstWParam) << "step " << index;
    }
    ++index;
  }
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, ClassesAreCheckedAndUnique) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  std::u16string shouted = name_;
  for (char16_t& c : shouted) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  struct Case {
    const char* what;
    UINT cbSize;
    LPCWSTR name;
    DWORD error;
  };
  const Case cases[] = {
      {"duplicate", sizeof wc, name_.c_str(), ERROR_CLASS_ALREADY_EXISTS},
      {"duplicate in other case", sizeof wc, shouted.c_str(), ERROR_CLASS_ALREADY_EXISTS},
      {"wrong cbSize", sizeof wc - 4, u"KernelTestOther", ERROR_INVALID_PARAMETER},
      {"no name", sizeof wc, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    wc.cbSize = c.cbSize;
    wc.lpszClassName = c.name;
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"KernelTestNoSuchClass", u"Title", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_TRUE(recording.messages.empty());
  EXPECT_FALSE(UnregisterClassW(u"KernelTestNoSuchClass", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(Screen, CursorAndScreenContext) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);

  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(screen, wmark::portable::ScreenDC());
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetDC(nullptr), screen) << "the screen context outlives a release";
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

}  // namespace
