// Files: CreateFileW and the calls on its handles, over POSIX descriptors.
//
// Paths arrive as UTF-16 and become POSIX bytes through PathBytesFromUtf16.
// Handles are tokens in a table, never descriptors cast to pointers, so a
// stale or foreign handle is refused.
//
// Share mode 0 ("no sharing") is the part POSIX has no word for. Two checks
// stand in for it when a file is opened:
//   - an exclusive advisory lock (flock) on the open file, held until
//     CloseHandle: a second opener through this layer, in this process or
//     another, finds it taken and fails;
//   - a write lease, taken and dropped at once: the kernel grants it only
//     when no other descriptor on the file is open anywhere, so it tells
//     whether another process holds the file open. Where leases are not
//     available (not the file's owner, a filesystem or file type without
//     leases) the lock alone decides.
// A refused open fails with ERROR_SHARING_VIOLATION and leaves the file as it
// was (nothing is truncated before both checks have passed).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/portable/public/posix_entry.h"

namespace wmark::portable {
namespace {

// ------------------------------------------------------------- descriptors
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  void Reset() {
    // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct OpenFile {
  UniqueFd fd;
  bool canRead = false;
  bool canWrite = false;
};

// Handle values step by 4 from a base of their own, apart from the graphics
// and window handles, and so never NULL or INVALID_HANDLE_VALUE.
constexpr std::uintptr_t kFirstFileHandle = 0x40000000;

struct FileTable {
  std::mutex mutex;
  std::uintptr_t next = kFirstFileHandle;
  // shared_ptr: a read blocked on a pipe keeps its descriptor alive even if
  // another thread closes the handle meanwhile.
  std::unordered_map<std::uintptr_t, std::shared_ptr<OpenFile>> files;
};

FileTable& Files() {
  static FileTable table;
  return table;
}

HANDLE RegisterFile(std::shared_ptr<OpenFile> file) {
  FileTable& table = Files();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t token = table.next;
  table.next += 4;
  table.files.emplace(token, std::move(file));
  return reinterpret_cast<HANDLE>(token);
}

[[nodiscard]] std::shared_ptr<OpenFile> LookupFile(HANDLE handle) {
  FileTable& table = Files();
  std::lock_guard lock(table.mutex);
  auto it = table.files.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.files.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------ errors
[[nodiscard]] DWORD ErrorFromErrno(int error, DWORD otherwise) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ESPIPE: return ERROR_SEEK_ON_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // A FIFO opened for writing with no reader at the other end, or a device
    // node without its device: as for a pipe name that no server listens on,
    // there is nothing to open.
    case ENXIO: return ERROR_FILE_NOT_FOUND;
    default: return otherwise;
  }
}

// The platform tells a missing file (its directory exists) from a missing
// directory on the way to it.
[[nodiscard]] DWORD MissingError(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                     : ERROR_PATH_NOT_FOUND;
}

// An open that would have to wait because another process holds a lease on
// the file finds it in use, as an unshared holder is found.
[[nodiscard]] DWORD OpenError(int error, const std::string& path) {
  if (error == ENOENT) return MissingError(path);
  if (error == EAGAIN || error == EWOULDBLOCK) return ERROR_SHARING_VIOLATION;
  return ErrorFromErrno(error, ERROR_ACCESS_DENIED);
}

// ----------------------------------------------------------------- signals
// Holds one signal back on the calling thread for a short stretch and
// swallows it if the stretch raised it: a write to a pipe without a reader
// raises SIGPIPE, a write or a cut past the file-size limit raises SIGXFSZ,
// and a lease broken in the instant it is held raises SIGIO; each would end
// the process by default, where the platform reports an error (the write
// fails: EPIPE, EFBIG) or nothing at all. The layer's helper threads run with
// every signal blocked, so holding one on the calling thread holds it for the
// process.
class HeldSignal {
 public:
  explicit HeldSignal(int signal) : signal_(signal) {
    sigemptyset(&only_);
    sigaddset(&only_, signal_);
    pthread_sigmask(SIG_BLOCK, &only_, &previous_);
    wasPending_ = IsPending();
  }
  HeldSignal(const HeldSignal&) = delete;
  HeldSignal& operator=(const HeldSignal&) = delete;
  ~HeldSignal() {
    if (!wasPending_ && IsPending()) {
      const timespec noWait{0, 0};
      sigtimedwait(&only_, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  [[nodiscard]] bool IsPending() const {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, signal_) == 1;
  }

  int signal_;
  sigset_t only_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

// ----------------------------------------------------------------- sharing
// True when the kernel refuses a write lease because another descriptor on
// the file is open. Any other refusal means that leases are not available
// here, and says nothing about other openers.
[[nodiscard]] bool OpenElsewhere(int fd) {
#if defined(F_SETLEASE)
  HeldSignal held(SIGIO);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
#else
  (void)fd;
  return false;
#endif
}

// ERROR_SUCCESS when the open may stand. A share mode other than 0 takes a
// shared lock, so that it still conflicts with an unshared holder.
[[nodiscard]] DWORD ClaimSharing(int fd, DWORD shareMode) {
  const int kind = shareMode == 0 ? LOCK_EX : LOCK_SH;
  while (::flock(fd, kind | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return ERROR_SHARING_VIOLATION;
    break;  // no advisory locks on this file: the lease decides alone
  }
  if (shareMode == 0 && OpenElsewhere(fd)) return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

// ------------------------------------------------------------------ opening
struct Opened {
  UniqueFd fd;
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
};

// open(), restarted when a signal interrupts it; on failure *error holds
// errno.
[[nodiscard]] UniqueFd OpenRetrying(const std::string& path, int flags, int* error) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) {
      *error = errno;
      return UniqueFd();
    }
  }
}

// Opens or creates the file as the disposition asks, without changing its
// content; `existed` tells whether the file was there before.
[[nodiscard]] Opened OpenForDisposition(const std::string& path, int flags, DWORD disposition) {
  Opened result;
  int error = 0;
  switch (disposition) {
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      result.fd = OpenRetrying(path, flags, &error);
      result.existed = true;
      break;
    case CREATE_NEW:
      result.fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, &error);
      break;
    case OPEN_ALWAYS:
    case CREATE_ALWAYS:
      // Create exclusively first, so that "created" is known for certain; if
      // the file exists, open it; if it vanished in between, try again.
      for (int attempt = 0; attempt < 8; ++attempt) {
        result.fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, &error);
        result.existed = false;
        if (result.fd.Valid() || error != EEXIST) break;
        result.fd = OpenRetrying(path, flags, &error);
        result.existed = true;
        if (result.fd.Valid() || error != ENOENT) break;
      }
      break;
    default:
      result.error = ERROR_INVALID_PARAMETER;
      return result;
  }
  if (!result.fd.Valid()) result.error = OpenError(error, path);
  return result;
}

[[nodiscard]] bool PathFromName(LPCWSTR name, std::string* path) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!PathBytesFromUtf16(name, path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (path->empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace wmark::portable

using namespace wmark::portable;

// -------------------------------------------------------------- CreateFileW
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                          DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
  std::string path;
  if (!PathFromName(lpFileName, &path)) return INVALID_HANDLE_VALUE;
  const bool wantsRead = (dwDesiredAccess & GENERIC_READ) != 0;
  const bool wantsWrite = (dwDesiredAccess & GENERIC_WRITE) != 0;
  if (dwCreationDisposition == TRUNCATE_EXISTING && !wantsWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // An access of neither kind still opens the file (to ask about it); such a
  // handle can neither read nor write.
  //
  // The open itself never waits: opening a FIFO would otherwise block until
  // a process opens the other end, and opening a file whose lease another
  // process holds until that lease is given up. Without the wait a FIFO with
  // no writer opens and reads as empty, one with no reader is refused, and a
  // leased file is in use. The handle then waits in reads and writes as any
  // handle does.
  const int flags =
      O_CLOEXEC | O_NONBLOCK | (wantsRead && wantsWrite ? O_RDWR : wantsWrite ? O_WRONLY : O_RDONLY);

  Opened opened = OpenForDisposition(path, flags, dwCreationDisposition);
  if (!opened.fd.Valid()) {
    SetLastError(opened.error);
    return INVALID_HANDLE_VALUE;
  }
  const int status = ::fcntl(opened.fd.Get(), F_GETFL);
  if (status < 0 || ::fcntl(opened.fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return INVALID_HANDLE_VALUE;
  }
  // A directory opens for reading on POSIX; on the platform it is not a file
  // and CreateFileW refuses it.
  struct stat info {};
  if (::fstat(opened.fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (const DWORD refused = ClaimSharing(opened.fd.Get(), dwShareMode); refused != ERROR_SUCCESS) {
    SetLastError(refused);
    return INVALID_HANDLE_VALUE;
  }
  const bool truncates = dwCreationDisposition == TRUNCATE_EXISTING ||
                         (dwCreationDisposition == CREATE_ALWAYS && opened.existed);
  if (truncates && S_ISREG(info.st_mode) && ::ftruncate(opened.fd.Get(), 0) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return INVALID_HANDLE_VALUE;
  }

  auto file = std::make_shared<OpenFile>();
  file->fd = std::move(opened.fd);
  file->canRead = wantsRead;
  file->canWrite = wantsWrite;
  const HANDLE handle = RegisterFile(std::move(file));
  // The system learns from this whether OPEN_ALWAYS created the file.
  const bool reportsExisting = dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS;
  SetLastError(reportsExisting && opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// ---------------------------------------------------------- reading, writing
// The checks that reading and writing share: a handle of ours, a count to
// report into, no overlapped structure, a buffer where bytes are asked for,
// and the access the file was opened with. Sets the error and gives nothing
// when one fails.
namespace {
std::shared_ptr<OpenFile> FileForTransfer(HANDLE hFile, bool writing, LPCVOID buffer, DWORD bytes, LPDWORD count,
                                          LPOVERLAPPED overlapped) {
  if (count) *count = 0;
  std::shared_ptr<OpenFile> file = LookupFile(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (overlapped || !count || (bytes > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (writing ? !file->canWrite : !file->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}
}  // namespace

// A read fills the request unless the file ends first: a pipe or a slow
// device delivers in pieces, and the system reads its whole record with one
// call and takes a short count for a short file.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<OpenFile> file =
      FileForTransfer(hFile, false, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (!file) return FALSE;
  auto* bytes = static_cast<unsigned char*>(lpBuffer);
  std::size_t done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t got = ::read(file->fd.Get(), bytes + done, nNumberOfBytesToRead - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      *lpNumberOfBytesRead = static_cast<DWORD>(done);
      SetLastError(ErrorFromErrno(errno, ERROR_READ_FAULT));
      return FALSE;
    }
  }
  *lpNumberOfBytesRead = static_cast<DWORD>(done);
  return TRUE;
}

// A write delivers everything or reports failure, with the count written.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<OpenFile> file =
      FileForTransfer(hFile, true, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  if (!file) return FALSE;
  HeldSignal heldPipe(SIGPIPE);
  HeldSignal heldSize(SIGXFSZ);
  const auto* bytes = static_cast<const unsigned char*>(lpBuffer);
  std::size_t done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t put = ::write(file->fd.Get(), bytes + done, nNumberOfBytesToWrite - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      // A write that takes nothing would take nothing the next time too.
      *lpNumberOfBytesWritten = static_cast<DWORD>(done);
      SetLastError(put == 0 ? ERROR_WRITE_FAULT : ErrorFromErrno(errno, ERROR_WRITE_FAULT));
      return FALSE;
    }
  }
  *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return TRUE;
}

// ---------------------------------------------------------- position, size
// The distance is 32-bit signed, or 64-bit signed with the high part. On
// success the last error is left alone, as on the platform.
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  const std::shared_ptr<OpenFile> file = LookupFile(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                               static_cast<std::uint32_t>(lDistanceToMove);
    distance = static_cast<std::int64_t>(bits);
  }
  const int fd = file->fd.Get();
  std::int64_t origin = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
      return INVALID_SET_FILE_POINTER;
    }
    origin = here;
  } else if (dwMoveMethod == FILE_END) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
      return INVALID_SET_FILE_POINTER;
    }
    origin = info.st_size;
  } else if (dwMoveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(origin, distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (!lpDistanceToMoveHigh && target > 0xFFFFFFFE) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the position would not fit the 32-bit answer
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
    return INVALID_SET_FILE_POINTER;
  }
  const auto position = static_cast<std::uint64_t>(target);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint32_t>(position >> 32));
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

// The file ends at the current position: it is cut or extended with zeros.
BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  const std::shared_ptr<OpenFile> file = LookupFile(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  HeldSignal heldSize(SIGXFSZ);  // an extension past the file-size limit fails with EFBIG
  const off_t here = ::lseek(file->fd.Get(), 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(file->fd.Get(), here) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return FALSE;
  }
  return TRUE;
}

// ------------------------------------------------------- closing, deleting
BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<OpenFile> released;
  {
    FileTable& table = Files();
    std::lock_guard lock(table.mutex);
    auto it = table.files.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == table.files.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    released = std::move(it->second);
    table.files.erase(it);
  }
  return TRUE;  // the descriptor, and with it the lock, goes with `released`
}

// The platform refuses to delete a file that is open without delete sharing;
// the same two checks as for an unshared open find such a holder.
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  std::string path;
  if (!PathFromName(lpFileName, &path)) return FALSE;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    SetLastError(OpenError(errno, path));
    return FALSE;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (S_ISREG(info.st_mode)) {
    int error = 0;
    const UniqueFd probe = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, &error);
    if (probe.Valid()) {  // an unreadable file cannot be probed; it is deleted unchecked
      if (const DWORD refused = ClaimSharing(probe.Get(), 0); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return FALSE;
      }
    }
  }
  if (::unlink(path.c_str()) != 0) {
    SetLastError(OpenError(errno, path));
    return FALSE;
  }
  return TRUE;
}
