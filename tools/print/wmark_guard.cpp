// wmark-guard: the backend that stands before the device of a queue whose
// watermark is mandatory. wmark-job cups enable gives such a queue the
// device URI "wmark-guard:" followed by its own; cupsd then starts this
// program as the queue's backend, last of every job's chain, and it hands
// the job to the queue's own backend only when the job came through
// wmarkpdf: never a raw job (cupsd runs no filter at all for one), never a
// document sent as one of the filter's own types (it would skip the
// filter), and only a job whose final type is one that the queue's PPD
// reaches from the filter's types. Anything else is refused with an ERROR
// line and the job is cancelled, so that no page leaves without the
// queue's watermark.
//
// Run without arguments (the print system looking for devices) it lists
// none. Installed mode 0700 it runs as root, as the backends it may wrap
// do (usb, lpd); a wrapped backend that the print system would run as its
// own user (world-readable and executable) is run as the user lp.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kScheme = "wmark-guard:";
constexpr std::string_view kFilterTypePrefix = "application/vnd.wmark-";
constexpr int kBackendFailed = 1;  // the queue's error policy decides
constexpr int kBackendCancel = 5;  // the job is cancelled

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Say(const char* level, const std::string& text) {
  const std::string line = std::string(level) + ": wmark-guard: " + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

bool SameType(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The final types the PPD reaches from the filter's types: the destination
// of each *cupsFilter2 line whose source is one of them, and the source
// itself of each such *cupsFilter line (which names no destination: cupsd
// then tells the type the line's program takes).
std::set<std::string> FinalTypesAfterTheFilter(const std::string& ppdPath) {
  std::set<std::string> types;
  std::ifstream in(ppdPath);
  std::string line;
  while (std::getline(in, line)) {
    const bool named = line.starts_with("*cupsFilter2:");
    if (!named && !line.starts_with("*cupsFilter:")) continue;
    const auto open = line.find('"');
    if (open == std::string::npos) continue;
    std::istringstream words(line.substr(open + 1));
    std::string source, destination;
    words >> source;
    if (named) {
      words >> destination;
    } else {
      destination = source;
    }
    if (source.size() > kFilterTypePrefix.size() && SameType(source.substr(0, kFilterTypePrefix.size()), kFilterTypePrefix)) {
      std::string lower;
      for (char c : destination) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      types.insert(lower);
    }
  }
  return types;
}

// Why the job must not reach the device, or empty when it may.
std::string Refusal() {
  const std::string content = Environment("CONTENT_TYPE");
  if (content.empty() || SameType(content, "application/vnd.cups-raw")) {
    return "a raw job (lp -o raw) passes no filter, wmarkpdf included; this queue's watermark is mandatory, so "
           "raw jobs are refused";
  }
  if (content.size() >= kFilterTypePrefix.size() &&
      SameType(std::string_view(content).substr(0, kFilterTypePrefix.size()), kFilterTypePrefix)) {
    return "the document was sent as " + content + ", the type wmarkpdf writes, which skips the filter; refused";
  }
  const std::set<std::string> finals = FinalTypesAfterTheFilter(Environment("PPD"));
  std::string final = Environment("FINAL_CONTENT_TYPE");
  for (char& c : final) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (finals.empty()) {
    return "the queue's PPD has no way into the printer after wmarkpdf (was it replaced?); run wmark-job cups "
           "enable on the queue again";
  }
  if (!finals.count(final)) {
    return "the job's final type " + (final.empty() ? std::string("(none)") : final) +
           " is not one the PPD reaches after wmarkpdf; refused";
  }
  return "";
}

// A device URI without its user and password, as cupsd shows a backend
// its own.
std::string WithoutPassword(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto at = uri.find('@', scheme + 3);
  const auto slash = uri.find('/', scheme + 3);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return uri;
  return uri.substr(0, scheme + 3) + uri.substr(at + 1);
}

// The print system runs a backend as its own user unless the file is
// closed to others; so does the guard, when it runs as root.
void RunAsThePrintSystemWould(const std::string& backend) {
  struct stat info {};
  if (::geteuid() != 0 || ::stat(backend.c_str(), &info) != 0) return;
  if ((info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return;
  const struct passwd* lp = ::getpwnam("lp");
  if (!lp || ::setgroups(0, nullptr) != 0 || ::setgid(lp->pw_gid) != 0 || ::setuid(lp->pw_uid) != 0) {
    Say("ERROR", "cannot become the user lp to run " + backend);
    std::exit(kBackendFailed);
  }
}

bool NothingComes() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (::poll(&input, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  int waiting = 0;
  return (input.revents & (POLLHUP | POLLIN)) && ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0 &&
         (input.revents & POLLHUP);
}

int CopyToFile(const std::string& path, const char* input) {
  const int in = input ? ::open(input, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) {
    Say("ERROR", "cannot open " + path + ": " + std::strerror(errno));
    return kBackendFailed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kBackendFailed;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        Say("ERROR", "cannot write " + path + ": " + std::strerror(errno));
        return kBackendFailed;
      }
      done += put;
    }
  }
  return ::close(out) == 0 ? 0 : kBackendFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return 0;  // no devices to offer
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: wmark-guard job-id user title copies options [file] (run by the print system)\n");
    return kBackendFailed;
  }
  const std::string uri = Environment("DEVICE_URI");
  if (!uri.starts_with(kScheme) || uri.size() == kScheme.size()) {
    Say("ERROR", "the device URI is not " + std::string(kScheme) + "URI-OF-THE-DEVICE");
    return kBackendFailed;
  }
  if (const std::string refusal = Refusal(); !refusal.empty()) {
    Say("ERROR", refusal);
    return kBackendCancel;
  }
  const std::string device = uri.substr(kScheme.size());
  const auto colon = device.find(':');
  const std::string scheme = device.substr(0, colon);
  if (colon == std::string::npos || scheme.empty() ||
      scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
          std::string::npos) {
    Say("ERROR", "the wrapped device URI " + WithoutPassword(device) + " names no backend");
    return kBackendFailed;
  }
  ::setenv("DEVICE_URI", device.c_str(), 1);
  // file: is written by cupsd itself when no backend is named; here it is
  // this program's to write.
  if (scheme == "file") return CopyToFile(device.substr(device.find_first_not_of('/', 5) - 1), argc == 7 ? argv[6] : nullptr);

  // A job whose filter failed sends nothing: the device is not even
  // opened. The first bytes are waited for and left where they are.
  if (argc == 6 && NothingComes()) {
    Say("INFO", "nothing came from the filters; the device is left alone");
    return 0;
  }
  const std::string serverBin = Environment("CUPS_SERVERBIN").empty() ? "/usr/lib/cups" : Environment("CUPS_SERVERBIN");
  const std::string backend = serverBin + "/backend/" + scheme;
  RunAsThePrintSystemWould(backend);
  std::string shown = WithoutPassword(device);
  argv[0] = shown.data();
  ::execv(backend.c_str(), argv);
  Say("ERROR", "cannot run the backend " + backend + ": " + std::strerror(errno));
  return kBackendFailed;
}
