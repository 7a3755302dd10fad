// The design page's web server: on the loopback address only, answering
// only requests that carry the secret made when it starts and that name the
// loopback host (so that a page elsewhere, or another local user, cannot
// drive it).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace wmark::design {

struct ServerSettings {
  int port = 0;  // 0: any free port
  std::filesystem::path wmark;         // the program that draws the previews
  std::filesystem::path configFolder;  // where descriptions are saved
};

// Serves until SIGINT or SIGTERM. `ready` gets the page's address, with the
// secret in it, once the server listens. Throws job_tool::FileError when the
// port cannot be had.
void Serve(const ServerSettings& settings, const std::function<void(const std::string& url)>& ready);

// A fresh secret: 32 bytes from the kernel's random source, as hex.
[[nodiscard]] std::string FreshToken();

// Whether `given` is `token`, in time that does not depend on where they
// differ.
[[nodiscard]] bool SameToken(std::string_view given, std::string_view token);

}  // namespace wmark::design
