// Kernel services: global and local memory, the 16-bit string helpers and
// the thread's last error. Files are in files.cpp.
//
// Only fixed memory exists here: the handle of a block is its address, as the
// platform defines for GMEM_FIXED, so GlobalLock hands the handle back. Blocks
// live in a table, so that freeing an address this layer never handed out is
// refused instead of corrupting the heap. GlobalFree and LocalFree are the
// same operation, as on the platform, where both release fixed blocks of the
// one process heap (CommandLineToArgvW allocates with GlobalAlloc and its
// caller frees with LocalFree).
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/portable/win32_subset.h"

namespace wmark::portable {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct BlockTable {
  std::mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<std::byte[]>> blocks;
};

BlockTable& Blocks() {
  static BlockTable table;
  return table;
}

[[nodiscard]] bool IsLiveBlock(const void* address) {
  BlockTable& table = Blocks();
  std::lock_guard lock(table.mutex);
  return table.blocks.count(address) != 0;
}

HGLOBAL FreeBlock(HGLOBAL handle) {
  if (!handle) return nullptr;
  BlockTable& table = Blocks();
  std::unique_ptr<std::byte[]> released;
  {
    std::lock_guard lock(table.mutex);
    auto it = table.blocks.find(handle);
    if (it == table.blocks.end()) {
      lastError = ERROR_INVALID_HANDLE;
      return handle;  // failure: the handle comes back
    }
    released = std::move(it->second);
    table.blocks.erase(it);
  }
  return nullptr;
}

}  // namespace
}  // namespace wmark::portable

using namespace wmark::portable;

// ---------------------------------------------------------------- last error
DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// -------------------------------------------------------------------- memory
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if ((uFlags & ~GMEM_ZEROINIT) != GMEM_FIXED) {
    lastError = ERROR_INVALID_PARAMETER;  // movable and discardable blocks are not offered
    return nullptr;
  }
  // A block of zero bytes is still a distinct, freeable address.
  const std::size_t size = dwBytes == 0 ? 1 : dwBytes;
  std::unique_ptr<std::byte[]> block((uFlags & GMEM_ZEROINIT) ? new (std::nothrow) std::byte[size]()
                                                               : new (std::nothrow) std::byte[size]);
  if (!block) {
    lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  void* address = block.get();
  BlockTable& table = Blocks();
  std::lock_guard lock(table.mutex);
  table.blocks.emplace(address, std::move(block));
  return address;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  if (!hMem || !IsLiveBlock(hMem)) {
    lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return hMem;
}

// A fixed block has no lock count; the platform answers TRUE for it.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  if (!hMem || !IsLiveBlock(hMem)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return TRUE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return FreeBlock(hMem); }
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return FreeBlock(hMem); }

// ------------------------------------------------------------------- strings
// Both count and copy 16-bit units; a surrogate pair counts as two.
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  std::size_t i = 0;
  for (; lpString2[i] != 0; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

int WINAPI lstrlenW(LPCWSTR lpString) {
  if (!lpString) return 0;
  int n = 0;
  while (lpString[n] != 0) ++n;
  return n;
}
