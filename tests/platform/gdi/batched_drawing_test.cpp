// The batches that helper threads draw: whatever they draw lands as if the
// calling thread drew it at once. Each case holds the batches back
// (HoldBatches), makes a call on a thread of its own and checks that the
// call waits for them where the order needs it, then compares every byte
// with the same calls made with no helper thread at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/portable/public/extensions.h"
#include "platform/portable/gdi/batched_drawing.h"
#include "support/dib_section.h"
#include "support/log_font.h"

namespace {

using wmark::test::DibSection;

constexpr int kWidth = 300, kHeight = 200;
constexpr std::u16string_view kText = u"Fq7 batch";

// A section stored on demand, selected into a context of its own clipped to
// `clip`; SelectInto selects it into another context instead.
class OnDemand {
 public:
  OnDemand(int width, int height, const RECT& clip) {
    dc_ = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = wmark::test::Header24(width, height);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    holder_ = dc_;
    previous_ = SelectObject(dc_, bitmap_);
    IntersectClipRect(dc_, clip.left, clip.top, clip.right, clip.bottom);
  }
  ~OnDemand() {
    Deselect();
    DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
  }
  OnDemand(const OnDemand&) = delete;
  OnDemand& operator=(const OnDemand&) = delete;
  [[nodiscard]] HDC dc() const { return dc_; }
  [[nodiscard]] HBITMAP bitmap() const { return bitmap_; }
  void Deselect() {
    if (holder_) SelectObject(holder_, previous_);
    holder_ = nullptr;
  }
  void SelectInto(HDC other) {
    Deselect();
    holder_ = other;
    previous_ = SelectObject(other, bitmap_);
  }
  // The section was deleted by the test.
  void Forget() { bitmap_ = nullptr; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HDC holder_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// The pattern piece a tiled render copies: a band stored on demand, white
// with the same string drawn a few times, whose copies become batches once
// the string's image is made.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", 28);
    font_ = CreateFontIndirectW(&lf);
  }
  void TearDown() override {
    wmark::portable::ReleaseBatches();
    wmark::portable::SetDefaultDrawingHelperThreads();
    DeleteObject(font_);
  }

  void UseFont(HDC dc) const {
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x00306090);
  }

  // A band of kWidth x kHeight: filled white, the string at three places.
  [[nodiscard]] std::unique_ptr<OnDemand> Band() const {
    auto band = std::make_unique<OnDemand>(kWidth, kHeight, RECT{0, 0, kWidth, kHeight});
    UseFont(band->dc());
    PatBlt(band->dc(), 0, 0, kWidth, kHeight, WHITENESS);
    for (POINT p : {POINT{10, 20}, POINT{90, 80}, POINT{170, 140}}) {
      TextOutW(band->dc(), p.x, p.y, kText.data(), static_cast<int>(kText.size()));
    }
    return band;
  }

  // The string drawn twice where nobody looks: its image is made, and the
  // band's copies can become batches.
  void MakeStringImage() const {
    DibSection scratch(kWidth, kHeight);
    UseFont(scratch.dc());
    for (int i = 0; i < 2; ++i) TextOutW(scratch.dc(), 0, 30, kText.data(), static_cast<int>(kText.size()));
  }

  HFONT font_ = nullptr;
};

// Runs `call` on a thread of its own while the batches are held; true when
// it waited for them. A call that does not wait ends by itself; one that
// does is counted, and then the batches are released. Either way the call
// has ended on return, and the batches are released.
bool WaitsForHeldBatches(const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  bool waited = false;
  for (;;) {
    if (wmark::portable::CallersWaitingForBatches() > 0) {
      waited = true;
      break;
    }
    if (done) break;
    std::this_thread::yield();
  }
  wmark::portable::ReleaseBatches();
  caller.join();
  GdiFlush();
  return waited;
}

// The bytes a section stored on demand holds: copied whole onto a section
// stored whole, read after GdiFlush.
std::vector<std::uint8_t> BytesOf(HDC dc, int width, int height) {
  DibSection copy(width, height);
  BitBlt(copy.dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  GdiFlush();
  return {copy.bits(), copy.bits() + copy.bytes()};
}

// A batch of the band's copies onto a canvas stored on demand, held
// pending; then one call that must not overtake it.
struct Scene {
  std::unique_ptr<OnDemand> band;
  std::unique_ptr<OnDemand> canvas;  // reaches kWidth + 40 x kHeight + 30 of 2 kWidth x 2 kHeight
  HDC holder = nullptr;              // the context that holds the canvas
  HDC wider = nullptr;               // a context without a clip
  std::unique_ptr<DibSection> reader;
};

struct Rule {
  const char* what;
  std::function<void(Scene&)> call;
};

const Rule kRules[] = {
    // Within the canvas's reach, so that the copy is a batch itself.
    {"a copy onto the canvas that overlaps the batch",
     [](Scene& s) { BitBlt(s.holder, 30, 20, kWidth, kHeight, s.band->dc(), 0, 0, SRCCOPY); }},
    {"drawing on the canvas", [](Scene& s) { PatBlt(s.holder, 50, 50, 40, 40, BLACKNESS); }},
    {"a copy from the canvas",
     [](Scene& s) { BitBlt(s.reader->dc(), 0, 0, kWidth, kHeight, s.holder, 30, 20, SRCCOPY); }},
    // The canvas's pixels move to a larger store.
    {"a copy onto the canvas through a context that reaches further",
     [](Scene& s) {
       s.canvas->SelectInto(s.wider);
       s.holder = s.wider;
       BitBlt(s.holder, kWidth, kHeight, kWidth, kHeight, s.band->dc(), 0, 0, SRCCOPY);
     }},
    {"GdiFlush", [](Scene&) { GdiFlush(); }},
    {"the canvas's deletion",
     [](Scene& s) {
       s.canvas->Deselect();
       DeleteObject(s.canvas->bitmap());
       s.canvas->Forget();
       s.holder = nullptr;
     }},
};

TEST_F(BatchTest, NothingOvertakesAPendingBatch) {
  // What the scene holds after the rule's call: the canvas and the reader.
  auto run = [&](const Rule& rule, unsigned helpers, bool* waited) {
    wmark::portable::SetDrawingHelperThreads(helpers);
    Scene s;
    MakeStringImage();
    s.band = Band();
    MakeStringImage();
    s.canvas = std::make_unique<OnDemand>(2 * kWidth, 2 * kHeight, RECT{0, 0, kWidth + 40, kHeight + 30});
    s.holder = s.canvas->dc();
    s.wider = CreateCompatibleDC(nullptr);
    s.reader = std::make_unique<DibSection>(kWidth, kHeight);
    if (helpers > 0) wmark::portable::HoldBatches();
    BitBlt(s.holder, 20, 10, kWidth, kHeight, s.band->dc(), 0, 0, SRCCOPY);
    if (helpers > 0) {
      *waited = WaitsForHeldBatches([&] { rule.call(s); });
    } else {
      rule.call(s);
    }
    std::vector<std::uint8_t> bytes(s.reader->bits(), s.reader->bits() + s.reader->bytes());
    if (s.holder) {
      const std::vector<std::uint8_t> canvas = BytesOf(s.holder, 2 * kWidth, 2 * kHeight);
      bytes.insert(bytes.end(), canvas.begin(), canvas.end());
    }
    s.canvas.reset();
    DeleteDC(s.wider);
    return bytes;
  };
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    bool waited = false;
    const std::vector<std::uint8_t> alone = run(rule, 0, &waited);
    const std::vector<std::uint8_t> batched = run(rule, 2, &waited);
    EXPECT_TRUE(waited) << "the call did not wait for the batch";
    EXPECT_TRUE(batched == alone) << "the batch landed out of call order";
  }
}

// A band of many copies, as a tiled pattern of small text draws it: recorded
// as runs of points, split into stripes of rows for the helper threads and
// drawn there, it lands as the same calls drawn straight onto a section.
// Each case's calls go to both; the band is wide and high enough to be cut
// into several stripes, which the copies cross.
struct ManyCopies {
  const char* what;
  int fontHeight;
  std::function<void(HDC, HFONT)> draw;  // after the font is selected and the band made white
};

constexpr int kWideBand = 2000, kHighBand = 700;

void TextAt(HDC dc, int x, int y, std::u16string_view text) {
  TextOutW(dc, x, y, text.data(), static_cast<int>(text.size()));
}

const ManyCopies kManyCopies[] = {
    {"rows of a 2-pixel text, one copy every other pixel", 2,
     [](HDC dc, HFONT) {
       for (int y = -4; y < kHighBand + 4; ++y) {
         for (int x = -3 + (y & 1); x < kWideBand; x += 2) TextAt(dc, x, y, u"W");
       }
     }},
    {"slanted rows that cross the stripes' edges", 12,
     [](HDC dc, HFONT) {
       for (int row = -40; row < 140; ++row) {
         for (int k = 0; k < 260; ++k) TextAt(dc, row * 13 + k * 9 - 600, k * 3 - 20 + row % 7, u"Fq7");
       }
     }},
    {"copies that go back and forth", 12,
     [](HDC dc, HFONT) {
       for (int k = 0; k < 4000; ++k) TextAt(dc, (k * 7919) % kWideBand - 10, (k * 104729) % kHighBand - 10, u"Fq7");
     }},
    {"colour, alignment, clip and text changed between copies", 12,
     [](HDC dc, HFONT) {
       for (int k = 0; k < 600; ++k) {
         const int x = (k * 37) % kWideBand, y = (k * 11) % kHighBand;
         TextAt(dc, x, y, u"Fq7");
         if (k % 50 == 10) SetTextColor(dc, 0x00102030 * static_cast<COLORREF>(k % 5 + 1));
         if (k % 70 == 20) SetTextAlign(dc, k % 140 == 20 ? TA_CENTER : 0);
         if (k == 300) IntersectClipRect(dc, 100, 50, kWideBand - 100, kHighBand - 50);
         TextAt(dc, x + 5, y + 1, k % 90 == 0 ? u"Wgj" : u"Fq7");
       }
     }},
};

TEST_F(BatchTest, ManyCopiesLandAsDrawnInPlace) {
  for (const ManyCopies& c : kManyCopies) {
    SCOPED_TRACE(c.what);
    const LOGFONTW lf = wmark::test::LogFont(u"Liberation Sans", c.fontHeight);
    HFONT font = CreateFontIndirectW(&lf);
    auto prepare = [&](HDC dc) {
      SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0x00306090);
      SetTextAlign(dc, 0);
      PatBlt(dc, 0, 0, kWideBand, kHighBand, WHITENESS);
    };
    DibSection inPlace(kWideBand, kHighBand);
    prepare(inPlace.dc());
    c.draw(inPlace.dc(), font);
    std::vector<std::uint8_t> batched;
    {
      wmark::portable::SetDrawingHelperThreads(2);
      OnDemand band(kWideBand, kHighBand, RECT{0, 0, kWideBand, kHighBand});
      prepare(band.dc());
      c.draw(band.dc(), font);
      DibSection canvas(kWideBand, kHighBand);
      BitBlt(canvas.dc(), 0, 0, kWideBand, kHighBand, band.dc(), 0, 0, SRCCOPY);
      GdiFlush();
      batched.assign(canvas.bits(), canvas.bits() + canvas.bytes());
      SelectObject(band.dc(), GetStockObject(SYSTEM_FONT));
    }
    SelectObject(inPlace.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    EXPECT_TRUE(batched == std::vector<std::uint8_t>(inPlace.bits(), inPlace.bits() + inPlace.bytes()));
  }
}

}  // namespace
