#include "design/design_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/quoting.h"
#include "common/tool_files.h"
#include "design/design_work.h"
#include "design_page_files.h"

namespace wmark::design {
namespace {

using job_tool::FileError;

constexpr const char* kTokenHeader = "X-Wmark-Token";

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]),
               c = static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[a >> 2];
    out += kDigits[((a & 3) << 4) | (b >> 4)];
    out += kDigits[((b & 15) << 2) | (c >> 6)];
    out += kDigits[c & 63];
  }
  if (i < bytes.size()) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    out += kDigits[a >> 2];
    out += kDigits[((a & 3) << 4) | (b >> 4)];
    out += i + 1 < bytes.size() ? kDigits[(b & 15) << 2] : '=';
    out += '=';
  }
  return out;
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

Json RefusalsJson(const std::vector<Refusal>& refusals) {
  Json list = Json::array();
  for (const Refusal& refusal : refusals) list.push_back({{"field", refusal.field}, {"line", refusal.line}});
  return {{"refusals", list}};
}

// A request body as JSON: an object within the request limit, else a
// refusal sent and nullopt.
std::optional<Json> BodyJson(const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kMostRequestBytes) {
    SendJson(res, 413, RefusalsJson({{"", "the request is " + std::to_string(req.body.size()) +
                                              " bytes; the page sends at most " + std::to_string(kMostRequestBytes)}}));
    return std::nullopt;
  }
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    SendJson(res, 400, RefusalsJson({{"", "the request is not a JSON object"}}));
    return std::nullopt;
  }
  return body;
}

// The errors of a handler, sent as refusals the page shows.
template <typename Handler>
void Answering(httplib::Response& res, Handler&& handler) {
  try {
    handler();
  } catch (const Refused& refused) {
    SendJson(res, 422, RefusalsJson(refused.refusals()));
  } catch (const FileError& error) {
    SendJson(res, 500, RefusalsJson({{"", error.what()}}));
  } catch (const job_tool::DescriptionError& error) {
    std::vector<Refusal> refusals;
    for (const std::string& line : error.lines()) refusals.push_back({FieldOfLine(line), line});
    SendJson(res, 422, RefusalsJson(refusals));
  } catch (const std::bad_alloc&) {
    SendJson(res, 500, RefusalsJson({{"", "out of memory"}}));
  }
}

class DesignServer {
 public:
  DesignServer(const ServerSettings& settings, std::string token)
      : settings_(settings), token_(std::move(token)), families_(InstalledFamilies()) {}

  void Route(httplib::Server& server) {
    server.set_payload_max_length(kMostUploadBytes);
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return Admitted(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) { Page(res); });
    server.Get("/design.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(page_files::kDesignCss), "text/css; charset=utf-8");
    });
    server.Get("/design.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(page_files::kDesignJs), "text/javascript; charset=utf-8");
    });
    server.Get("/api/setup", [this](const httplib::Request&, httplib::Response& res) { Setup(res); });
    server.Post("/api/preview",
                [this](const httplib::Request& req, httplib::Response& res) { Answering(res, [&] { DrawOne(req, res); }); });
    server.Post("/api/page",
                [this](const httplib::Request& req, httplib::Response& res) { Answering(res, [&] { Drop(req, res); }); });
    server.Delete("/api/page", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(pageLock_);
      dropped_.reset();
      SendJson(res, 200, Json::object());
    });
    server.Post("/api/save",
                [this](const httplib::Request& req, httplib::Response& res) { Answering(res, [&] { Save(req, res); }); });
  }

  void SetPort(int port) { port_ = port; }

 private:
  // The loopback host by name or number with this server's port, and the
  // secret; everything else is refused before it is routed. The Host check
  // keeps a page of another site, its name pointed at 127.0.0.1, from
  // reading what this server answers.
  bool Admitted(const httplib::Request& req, httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    std::string port = ":";
    port += std::to_string(port_);
    if (host != std::string("127.0.0.1").append(port) && host != std::string("localhost").append(port)) {
      res.status = 403;
      res.set_content("wmark-job serve answers only at http://127.0.0.1" + port + "/\n", "text/plain");
      return false;
    }
    const std::string given =
        req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
    if (!SameToken(given, token_)) {
      res.status = 403;
      res.set_content("wmark-job serve: this address needs the token that wmark-job serve printed when it started\n",
                      "text/plain");
      return false;
    }
    return true;
  }

  void Page(httplib::Response& res) const {
    std::string html(page_files::kDesignHtml);
    for (std::size_t at; (at = html.find("{{TOKEN}}")) != std::string::npos;) html.replace(at, 9, token_);
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
                   "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
    res.set_content(html, "text/html; charset=utf-8");
  }

  void Setup(httplib::Response& res) const {
    const SaveState save = SaveStateOf(settings_.configFolder);
    Json names = Json::array();
    for (const std::string& name : save.names) names.push_back(name);
    SendJson(res, 200,
             {{"schema", job_tool::DescriptionSchema()},
              {"families", families_},
              {"save", {{"folder", save.jobs.string()}, {"writable", save.writable}, {"why", save.why}, {"names", names}}},
              {"limits",
               {{"requestBytes", kMostRequestBytes},
                {"uploadBytes", kMostUploadBytes},
                {"megapixels", kMostPreviewMegapixels},
                {"leastDpi", kLeastDpi},
                {"mostDpi", kMostDpi}}}});
  }

  // The newest preview wins: one is drawn at a time, and one that is no
  // longer the newest when its turn comes is answered at once, undrawn.
  void DrawOne(const httplib::Request& req, httplib::Response& res) {
    const std::uint64_t ticket = ++arrivals_;
    const std::optional<Json> body = BodyJson(req, res);
    if (!body) return;
    std::lock_guard drawing(drawLock_);
    if (ticket != arrivals_.load()) {
      SendJson(res, 409, {{"superseded", true}});
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const Json& page = body->value("page", Json::object());
    PreviewPage where;
    where.letter = page.value("paper", "A4") == "Letter";
    where.landscape = page.value("landscape", false);
    const Json dpi = page.value("dpi", Json(100));
    if (!dpi.is_number_integer()) Refuse("dpi", "dpi: " + dpi.dump() + " is not a whole number");
    where.dpi = dpi.get<int>();
    std::shared_ptr<const DroppedPage> dropped;
    if (page.value("dropped", false)) {
      std::lock_guard lock(pageLock_);
      dropped = dropped_;
      if (!dropped) Refuse("page", "no page has been dropped in; choose a sample page");
    }
    where.dropped = dropped.get();
    const Preview preview = DrawPreview(body->value("description", Json::object()), where, settings_.wmark);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    SendJson(res, 200,
             {{"image", "data:image/png;base64," + Base64(preview.png)},
              {"width", preview.width},
              {"height", preview.height},
              {"page", preview.pageText},
              {"drawn", preview.drawn},
              {"layout", preview.layout},
              {"layoutJson", preview.layoutJson},
              {"notes", preview.notes},
              {"ms", ms}});
  }

  static void Refuse(const std::string& field, const std::string& line) { throw Refused({Refusal{field, line}}); }

  void Drop(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.get_header_value("X-Wmark-File-Name");
    name = job_tool::ShownPath(name.empty() ? std::string("the page") : name.substr(0, 200));
    auto page = std::make_shared<DroppedPage>(ReadDroppedPage(req.body, name));
    Json answer = {{"name", name}, {"pdf", page->pdf}};
    if (!page->pdf) {
      answer["width"] = page->image.format.width;
      answer["height"] = page->image.format.height;
      answer["dpi"] = page->image.format.dpi;
    }
    std::lock_guard lock(pageLock_);
    dropped_ = std::move(page);
    SendJson(res, 200, answer);
  }

  void Save(const httplib::Request& req, httplib::Response& res) const {
    const std::optional<Json> body = BodyJson(req, res);
    if (!body) return;
    const Json name = body->value("name", Json(""));
    const Saved saved = SaveDescription(settings_.configFolder, name.is_string() ? name.get<std::string>() : name.dump(),
                                        body->value("description", Json::object()), body->value("replace", false));
    const std::string shown = name.get<std::string>();
    SendJson(res, 200,
             {{"path", saved.path.string()},
              {"replaced", saved.replaced},
              {"lp", "lp -d QUEUE -o wmark=" + shown + " FILE.pdf"},
              {"enable", "sudo wmark-job cups enable QUEUE"}});
  }

  ServerSettings settings_;
  std::string token_;
  std::vector<std::string> families_;
  int port_ = 0;
  std::mutex pageLock_;
  std::shared_ptr<const DroppedPage> dropped_;
  std::mutex drawLock_;
  std::atomic<std::uint64_t> arrivals_{0};
};

}  // namespace

std::string FreshToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(std::string("cannot make a secret for the page's address: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  // The length of the secret is no secret; its bytes are all compared.
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return differ == 0;
}

void Serve(const ServerSettings& settings, const std::function<void(const std::string& url)>& ready) {
  // SIGINT and SIGTERM end the server in order, from one thread that waits
  // for them: every thread the server starts inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const std::string token = FreshToken();
  DesignServer design(settings, token);
  httplib::Server server;
  design.Route(server);
  const char* host = "127.0.0.1";
  int port = settings.port;
  if (port == 0) {
    port = server.bind_to_any_port(host);
    if (port < 0) throw FileError("cannot listen on 127.0.0.1: no free port");
  } else if (!server.bind_to_port(host, port)) {
    throw FileError("cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use, or not this user's to take)");
  }
  design.SetPort(port);

  std::atomic<bool> stopping = false;
  std::thread watcher([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    stopping = true;
    server.stop();
  });
  ready("http://127.0.0.1:" + std::to_string(port) + "/?token=" + token);
  const bool served = server.listen_after_bind();
  if (!stopping) ::kill(::getpid(), SIGTERM);
  watcher.join();
  if (!served && !stopping) throw FileError("the server on 127.0.0.1:" + std::to_string(port) + " stopped");
}

}  // namespace wmark::design
