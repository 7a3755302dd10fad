// Memory blocks, the 16-bit string helpers and the thread's last error.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "platform/portable/win32_subset.h"

namespace {

TEST(GlobalMemory, FixedBlocksAreZeroedAddressesFreedOnce) {
  const HGLOBAL block = GlobalAlloc(GPTR, 3456);
  ASSERT_NE(block, nullptr);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  EXPECT_EQ(static_cast<void*>(bytes), block) << "a fixed block's handle is its address";
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < 3456; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u) << "GPTR zero-fills";
  bytes[3455] = 0xAB;  // the whole extent is usable

  EXPECT_EQ(GlobalUnlock(block), TRUE) << "a fixed block has no lock count; the platform answers TRUE";
  EXPECT_EQ(GlobalFree(block), nullptr);

  // Freeing again, or freeing what was never handed out, is refused.
  SetLastError(0);
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int notABlock = 0;
  EXPECT_EQ(LocalFree(&notABlock), static_cast<HLOCAL>(&notABlock));
  EXPECT_EQ(GlobalLock(&notABlock), nullptr);

  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalAlloc(0x0002 /* GMEM_MOVEABLE */, 16), nullptr) << "only fixed memory is offered";
}

TEST(Strings, CountAndCopySixteenBitUnits) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(u"job \U0001F600"), 6) << "a surrogate pair is two units";

  WCHAR buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(lstrcpyW(buffer, u"a\u00e9c"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"a\u00e9c");
  EXPECT_EQ(buffer[4], u'x') << "nothing is written past the terminator";
  EXPECT_EQ(lstrcpyW(nullptr, u"a"), nullptr);
}

TEST(LastError, BelongsToTheThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seenThere = 1;
  std::thread other([&seenThere] {
    seenThere = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  other.join();
  EXPECT_EQ(seenThere, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
