// Device contexts and GDI objects: the handle tables, stock objects,
// selection and deletion, the clip rectangle (IntersectClipRect) and the
// per-context text settings.
//
// Selection follows the platform's contract: SelectObject returns the object
// of the same kind that was current before; an object that is still selected
// somewhere cannot be deleted (DeleteObject refuses and leaves it intact);
// stock objects are never destroyed.
#include <map>
#include <memory>

#include "platform/portable/gdi/batched_drawing.h"
#include "platform/portable/gdi/call_log.h"
#include "platform/portable/gdi/gdi_objects.h"

namespace wmark::portable {
namespace {

struct HandleTables {
  std::uintptr_t nextToken = 0x1000;
  std::map<std::uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::map<const GdiObject*, std::uintptr_t> tokens;
  std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> contexts;
  HDC screen = nullptr;
};

HandleTables& Tables() {
  static HandleTables tables;
  return tables;
}

std::uintptr_t NextToken() {
  // Tokens step by 16 so that no handle value is ever a small integer or
  // INVALID_HANDLE_VALUE.
  HandleTables& t = Tables();
  t.nextToken += 16;
  return t.nextToken;
}

// ------------------------------------------------------------- stock objects
struct StockObjects {
  HGDIOBJ whiteBrush = nullptr;
  HGDIOBJ blackBrush = nullptr;
  HGDIOBJ nullBrush = nullptr;
  HGDIOBJ whitePen = nullptr;
  HGDIOBJ blackPen = nullptr;
  HGDIOBJ nullPen = nullptr;
  HGDIOBJ systemFont = nullptr;
  HGDIOBJ defaultBitmap = nullptr;  // the 1 x 1 bitmap of a new memory context
};

HGDIOBJ MakeStock(std::unique_ptr<GdiObject> object) {
  object->stock = true;
  return RegisterObject(std::move(object));
}

HGDIOBJ StockBrush(COLORREF color, bool fills) {
  auto brush = std::make_unique<BrushObject>();
  brush->style = fills ? BS_SOLID : BS_NULL;
  brush->color = color;
  brush->fills = fills;
  return MakeStock(std::move(brush));
}

HGDIOBJ StockPen(COLORREF color, bool draws) {
  auto pen = std::make_unique<PenObject>();
  pen->style = draws ? PS_SOLID : PS_NULL;
  pen->color = color;
  pen->widthPx = 1;
  pen->penKind = draws ? PenKind::Thin : PenKind::None;
  return MakeStock(std::move(pen));
}

const StockObjects& Stock() {
  static const StockObjects stock = [] {
    StockObjects s;
    s.whiteBrush = StockBrush(0x00FFFFFF, true);
    s.blackBrush = StockBrush(0x00000000, true);
    s.nullBrush = StockBrush(0, false);
    s.whitePen = StockPen(0x00FFFFFF, true);
    s.blackPen = StockPen(0x00000000, true);
    s.nullPen = StockPen(0, false);
    auto font = std::make_unique<FontObject>();
    font->logFont.lfWeight = FW_NORMAL;  // lfHeight 0: the default height
    s.systemFont = MakeStock(std::move(font));
    // The default bitmap of a memory context is one pixel; drawing into a
    // context without a real bitmap reaches nothing that outlives it.
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->header.biWidth = 1;
    bitmap->header.biHeight = 1;
    bitmap->header.biPlanes = 1;
    bitmap->header.biBitCount = 24;
    bitmap->bits = AllocatePixels(4);
    bitmap->surface = Surface{1, 1, 4, bitmap->bits.get()};
    s.defaultBitmap = MakeStock(std::move(bitmap));
    return s;
  }();
  return stock;
}

void Select(GdiObject* object) {
  if (object) ++object->selections;
}
void Deselect(GdiObject* object) {
  if (object && object->selections > 0) --object->selections;
}

std::unique_ptr<DeviceContext> NewContext(bool screen) {
  const StockObjects& stock = Stock();
  auto dc = std::make_unique<DeviceContext>();
  dc->screen = screen;
  dc->font = LookupAs<FontObject>(stock.systemFont, ObjectKind::Font);
  dc->pen = LookupAs<PenObject>(stock.blackPen, ObjectKind::Pen);
  dc->brush = LookupAs<BrushObject>(stock.whiteBrush, ObjectKind::Brush);
  dc->bitmap = screen ? nullptr : LookupAs<BitmapObject>(stock.defaultBitmap, ObjectKind::Bitmap);
  Select(dc->font);
  Select(dc->pen);
  Select(dc->brush);
  Select(dc->bitmap);
  return dc;
}

void DropSelections(DeviceContext& dc) {
  Deselect(dc.font);
  Deselect(dc.pen);
  Deselect(dc.brush);
  Deselect(dc.bitmap);
}

}  // namespace

// ---------------------------------------------------------------- handle table
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> object) {
  if (!object) return nullptr;
  HandleTables& t = Tables();
  const std::uintptr_t token = NextToken();
  t.tokens[object.get()] = token;
  t.objects[token] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(token);
}

GdiObject* LookupObject(HGDIOBJ handle) {
  HandleTables& t = Tables();
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.get();
}

HGDIOBJ HandleOf(const GdiObject* object) {
  HandleTables& t = Tables();
  auto it = t.tokens.find(object);
  return it == t.tokens.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

LastContext gLastContext;

DeviceContext* LookupDCInTable(HDC dc) {
  HandleTables& t = Tables();
  const auto token = reinterpret_cast<std::uintptr_t>(dc);
  auto it = t.contexts.find(token);
  if (it == t.contexts.end()) return nullptr;
  gLastContext = LastContext{token, it->second.get()};
  return gLastContext.context;
}

HDC RegisterDC(std::unique_ptr<DeviceContext> dc) {
  const std::uintptr_t token = NextToken();
  Tables().contexts[token] = std::move(dc);
  return reinterpret_cast<HDC>(token);
}

bool ReleaseDCRecord(HDC dc) {
  HandleTables& t = Tables();
  auto it = t.contexts.find(reinterpret_cast<std::uintptr_t>(dc));
  if (it == t.contexts.end()) return false;
  DropSelections(*it->second);
  if (gLastContext.context == it->second.get()) gLastContext = LastContext{};
  t.contexts.erase(it);
  return true;
}

HDC ScreenDC() {
  HandleTables& t = Tables();
  if (!t.screen) t.screen = RegisterDC(NewContext(true));
  return t.screen;
}

}  // namespace wmark::portable

using namespace wmark::portable;

// ------------------------------------------------------------------- contexts
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc && !LookupDC(hdc)) return nullptr;
  return RegisterDC(NewContext(false));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  if (hdc == Tables().screen) return FALSE;  // released with ReleaseDC, never deleted
  return ReleaseDCRecord(hdc) ? TRUE : FALSE;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  const StockObjects& s = Stock();
  switch (i) {
    case WHITE_BRUSH: return s.whiteBrush;
    case BLACK_BRUSH: return s.blackBrush;
    case NULL_BRUSH: return s.nullBrush;
    case WHITE_PEN: return s.whitePen;
    case BLACK_PEN: return s.blackPen;
    case NULL_PEN: return s.nullPen;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: return s.systemFont;
    default: return nullptr;
  }
}

// ------------------------------------------------------------------ selection
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DeviceContext* dc = LookupDC(hdc);
  GdiObject* object = LookupObject(h);
  if (!dc || !object) return nullptr;
  GdiObject* previous = nullptr;
  switch (object->kind) {
    case ObjectKind::Bitmap: {
      auto* bitmap = static_cast<BitmapObject*>(object);
      // A bitmap lives in one memory context at a time; the screen has none.
      if (dc->screen) return nullptr;
      if (bitmap != dc->bitmap && bitmap->selections > 0 && !bitmap->stock) return nullptr;
      previous = dc->bitmap;
      dc->bitmap = bitmap;
      break;
    }
    case ObjectKind::Font:
      previous = dc->font;
      dc->font = static_cast<FontObject*>(object);
      break;
    case ObjectKind::Pen:
      previous = dc->pen;
      dc->pen = static_cast<PenObject*>(object);
      break;
    case ObjectKind::Brush:
      previous = dc->brush;
      dc->brush = static_cast<BrushObject*>(object);
      break;
  }
  Select(object);
  Deselect(previous);
  return HandleOf(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  GdiObject* object = LookupObject(ho);
  if (!object) return FALSE;
  if (object->stock) return TRUE;
  // Deleting a selected object would leave a context pointing at freed
  // memory; the platform's contract is that it is deselected first.
  if (object->selections > 0) return FALSE;
  HandleTables& t = Tables();
  const std::uintptr_t token = reinterpret_cast<std::uintptr_t>(ho);
  t.tokens.erase(object);
  t.objects.erase(token);
  return TRUE;
}

// ---------------------------------------------------------------- clipping
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return ERROR;
  LogCall("IntersectClipRect", left, top, right, bottom);
  DeviceRect clip{left, top, right, bottom};
  if (dc->clipped) clip = Intersection(clip, dc->clip);
  if (clip.Empty()) clip = DeviceRect{};
  dc->clipped = true;
  dc->clip = clip;
  return clip.Empty() ? NULLREGION : SIMPLEREGION;
}

// ------------------------------------------------------------- text settings
int WINAPI SetBkMode(HDC hdc, int mode) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return GDI_ERROR;
  const UINT previous = dc->textAlign;
  dc->textAlign = align;
  return previous;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColor;
  dc->textColor = color;
  return previous;
}

// The copies of string images handed to helper threads are the batch
// (batched_drawing.h).
BOOL WINAPI GdiFlush() {
  FinishBatches(nullptr);
  return TRUE;
}
