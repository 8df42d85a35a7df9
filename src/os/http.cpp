/*
 * Fetches URLs over HTTP with libcurl and saves the bodies to files. A GET runs in two stages:
 * HttpGet drives the transfer until the first body bytes arrive or it ends, and SaveBody later
 * resumes it and writes the body out. Between the two the caller can look at the status while the
 * transfer stands paused. Both stages share one Transfer, which curl's callbacks reach through a
 * raw pointer and which reports progress while the body comes in. The download helpers add logging
 * and turn unwanted statuses into errors, and a separate check decides which base addresses are
 * acceptable.
 */
#include "os/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "os/ca_store.h"
#include "os/fs.h"
#include "os/host.h"
#include "os/redact.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

// A longer chain of redirects makes curl fail the transfer, which HttpGet returns as an error.
constexpr long kMaxRedirects = 10;

// curl's global set-up has to come before any handle is created. With call_once, threads that make
// their first request together wait until it has finished.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Stands in when the server sends no reason phrase, as with HTTP/2. A code that is not listed
// gives an empty text, and the status is then shown as the bare number.
std::string standardReason(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// "HTTP/1.1 404 Not Found" gives "Not Found" when its code is `code`; "" otherwise.
std::string reasonFromStatusLine(std::string_view line, long code) {
  // "HTTP/2 200" has no second space: the code is then the whole rest of the line, and the reason
  // is empty.
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return "";
  std::string_view rest = Trim(line.substr(sp + 1));
  size_t end = rest.find(' ');
  std::string_view codeText = rest.substr(0, end);
  // A status line with another code belongs to a different response, and its phrase would
  // contradict the number shown.
  if (codeText != std::to_string(code)) return "";
  return end == std::string_view::npos ? "" : std::string(Trim(rest.substr(end + 1)));
}

}  // namespace

// Both sizes are shown in one unit, chosen from the larger of them, so they can be compared at a
// glance. Without a total there is no percentage, and without a rate the text says "stalled".
std::string DownloadProgressText(uint64_t received, std::optional<uint64_t> total,
                                 std::optional<double> bytesPerSecond) {
  const std::string rate = bytesPerSecond ? SizeText(*bytesPerSecond) + "/s" : "stalled";
  if (!total) return SizeText(static_cast<double>(received)) + ", " + rate;
  const SizeUnit unit = SizeUnitFor(static_cast<double>(std::max(received, *total)));
  // 50 of 200 bytes gives 50 * 100 / 200 = 25. An empty body counts as 100 instead of dividing by
  // zero, and receiving more than was announced stays at 100.
  const uint64_t percent = *total == 0 ? 100 : std::min<uint64_t>(100, received * 100 / *total);
  return fmt::format("{} of {} {} ({}%), {}", SizeInUnit(static_cast<double>(received), unit),
                     SizeInUnit(static_cast<double>(*total), unit), unit.Name, percent, rate);
}

// The state of one GET. curl keeps pointers to this object and to its error buffer, so it must
// stay at one address while the handles live; HttpResponse holds it by unique_ptr, so moving the
// response does not move it.
struct HttpResponse::Transfer {
  // Kept as given, possibly with credentials, because clientError looks for it in curl's texts to
  // replace it with `shown`.
  std::string url;
  std::string shown;  // the URL as messages show it, without credentials
  std::optional<CaStore> caStore;  // what verifies HTTPS peers, when the tool chose it
  HttpLimits limits;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // Set only once the easy handle has joined the multi handle, so that the destructor removes it
  // only then.
  bool attached = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Each new status line replaces it, so after redirects it belongs to the last response.
  std::string lastStatusLine;
  long code = 0;
  std::string statusText;

  // Until SaveBody, the first body bytes pause the transfer so that nothing is stored before the
  // caller has looked at the status.
  bool bodyWanted = false;
  bool paused = false;
  // `result` means something only once this is true.
  bool done = false;
  CURLcode result = CURLE_OK;

  // Open only while SaveBody runs; if that returns early, the destructor closes it.
  std::FILE* out = nullptr;
  fs::path file;
  // The callback can only tell curl that it failed, so the system's own error is kept here for
  // SaveBody to return.
  std::optional<Error> writeError;

  // How far the body is: for the spinner line, the verbose log and the slow-download message.
  using Clock = std::chrono::steady_clock;
  static constexpr auto kShowEvery = std::chrono::milliseconds(250);
  static constexpr auto kLogEvery = std::chrono::seconds(10);
  static constexpr auto kStalledAfter = std::chrono::seconds(3);
  Clock::time_point bodyStart, lastShown, lastLogged, lastGrowth;
  uint64_t received = 0;
  uint64_t receivedAtLastGrowth = 0;
  std::optional<uint64_t> total;
  // (time, bytes received) a few times a second, back to the start of the low-speed time.
  std::deque<std::pair<Clock::time_point, uint64_t>> samples;

  // The easy handle has to leave the multi handle before either is cleaned up. The checks allow
  // for a Transfer that HttpGet gave up half built.
  ~Transfer() {
    if (out) std::fclose(out);
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  // curl calls this once per header line, and the data has no terminating zero, hence the explicit
  // length. Returning anything but the full size would abort the transfer.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (StartsWith(line, "HTTP/")) t->lastStatusLine = std::string(Trim(line));
    return size * count;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    // curl keeps the refused bytes and delivers them again after the transfer is resumed, so they
    // must not be counted or written here.
    if (!t->bodyWanted) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // A return value other than n makes curl stop the transfer. The error is recorded at once,
    // while errno still belongs to the write.
    if (n > 0 && std::fwrite(data, 1, n, t->out) != n) {
      t->writeError = LastSysError("write", PathText(t->file));
      return 0;
    }
    t->received += n;
    return n;
  }

  // curl also calls this about once a second when no data flows, which is how tick notices a
  // stall. Before SaveBody there are no samples yet and tick must not run. Returning non-zero
  // would abort the transfer.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    if (t->bodyWanted) t->tick(Clock::now());
    return 0;
  }

  double averageRate(Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - bodyStart).count();
    return seconds > 0 ? static_cast<double>(received) / seconds : 0;
  }

  // An average rate falls only slowly when nothing comes: after kStalledAfter without a byte the
  // line says so instead.
  std::string progressText(Clock::time_point now) const {
    const bool stalled = now - lastGrowth >= kStalledAfter;
    return DownloadProgressText(received, total, stalled ? std::nullopt : std::optional(averageRate(now)));
  }

  // Has to run before the first tick, which reads samples.back(), and after `total` is set, which
  // it logs.
  void startBody() {
    bodyStart = lastShown = lastLogged = lastGrowth = Clock::now();
    samples = {{bodyStart, 0}};
    Log("Receiving " + shown + ": " + (total ? SizeText(static_cast<double>(*total)) : std::string("size unknown")));
  }

  // Takes the time as an argument so that all the intervals in one call are measured from the same
  // instant.
  void tick(Clock::time_point now) {
    if (received != receivedAtLastGrowth) {
      receivedAtLastGrowth = received;
      lastGrowth = now;
    }
    // With a low-speed time of 30 s, now = 40 s and samples at 0, 5, 10 and 15 s, the loop below
    // drops 0 and 5 and keeps 10 as the start of the window. It never removes the last sample, so
    // back() stays valid.
    if (now - samples.back().first >= kShowEvery) samples.emplace_back(now, received);
    // Keeps the newest sample from before the window as the window's start.
    while (samples.size() >= 2 && samples[1].first <= now - limits.LowSpeedTime) samples.pop_front();
    if (now - lastShown >= kShowEvery) {
      console::SetStepDetail(progressText(now));
      lastShown = now;
    }
    if (now - lastLogged >= kLogEvery) {
      Log("Receiving " + shown + ": " + progressText(now));
      lastLogged = now;
    }
  }

  // Called only after the whole body was received and the file closed without error. The rate
  // logged is the average since SaveBody began, not the recent one.
  void endBody() {
    console::SetStepDetail("");
    const auto now = Clock::now();
    Log(fmt::format("Received {}: {} in {} s, {}/s", shown, SizeText(static_cast<double>(received)),
                    SecondsText(now - bodyStart), SizeText(averageRate(now))));
  }

  // Bytes per second over the low-speed time (or the whole body when it is shorter).
  uint64_t recentRate() const {
    // There are no samples when the transfer was stopped before SaveBody, for instance while
    // waiting for the headers.
    if (samples.empty()) return 0;
    const auto now = Clock::now();
    // If the oldest sample is 30 s old and held 1000 bytes, and 4000 have arrived by now, the rate
    // is 3000 / 30 = 100 bytes per second.
    const auto& [since, bytes] = samples.front();
    const double seconds = std::chrono::duration<double>(now - since).count();
    return seconds > 0 ? static_cast<uint64_t>(static_cast<double>(received - bytes) / seconds) : 0;
  }

  // curl uses the same code for a slow transfer and for other time-outs, so only the start of its
  // message tells them apart.
  Error clientError(CURLcode c) const {
    // The client's own text for this ("Operation too slow...") reads like a time-out.
    if (c == CURLE_OPERATION_TIMEDOUT && StartsWith(errorBuffer, "Operation too slow"))
      return Error(fmt::format("Get {}: the download was slower than {} bytes/s for {} s (it ran at {} bytes/s); stopped",
                               Quote(shown), limits.LowSpeedBytesPerSecond, limits.LowSpeedTime.count(),
                               recentRate()));
    // The client's words for an address it cannot parse ("URL using bad/illegal format") say
    // neither which part is wrong nor where it came from.
    if (c == CURLE_URL_MALFORMAT)
      return Error("Get " + Quote(shown) + ": the address is not a valid URL (scheme, host and a port from 1 to "
                   "65535); downloads go to VORKANTEL_DOWNLOAD_BASE_URL when it is set");
    std::string text = curl_easy_strerror(c);
    // curl's detail may quote the full URL, credentials included, so the shown form takes its
    // place.
    std::string detail = ReplaceAll(Trim(errorBuffer), url, shown);
    // Keeps the message from saying the same thing twice when the detail equals the general text.
    if (!detail.empty() && detail != text) text += ": " + detail;
    const bool verification = c == CURLE_PEER_FAILED_VERIFICATION || c == CURLE_SSL_CACERT_BADFILE;
    if (verification && caStore) text += " (" + CaStoreNote(*caStore) + ")";
    return Error("Get " + Quote(shown) + ": " + text);
  }

  // Runs the transfer until `stop` holds or it has ended.
  template <class Stop>
  Status drive(Stop stop) {
    // `stop` is tested before any work, so a condition that already holds returns at once. Success
    // means only that the loop ended: the caller still has to look at `result`.
    while (!done && !stop()) {
      int running = 0;
      // The callbacks run inside this call, on this thread, so `paused` and `writeError` may have
      // changed when it returns.
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return Err("Get " + Quote(shown) + ": " + curl_multi_strerror(mc));
      int queued = 0;
      // How the transfer itself ended is reported only through these messages; `mc` covers just
      // the multi handle.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      // Tested again before waiting, since a paused transfer could otherwise cost up to a second
      // in the poll.
      if (done || stop()) break;
      // Waits for network activity, but at most 1000 ms, so that curl regularly gets to check its
      // time limits and report progress.
      mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return Err("Get " + Quote(shown) + ": " + curl_multi_strerror(mc));
    }
    return {};
  }
};

// These members are defined below Transfer because the unique_ptr needs the complete type to
// destroy it. A response that has been moved from holds no Transfer, and its other methods must
// not be called.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::~HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

int HttpResponse::StatusCode() const { return static_cast<int>(transfer_->code); }
const std::string& HttpResponse::StatusText() const { return transfer_->statusText; }

// Works once per response, but if the file cannot be opened the body is still unread and another
// path may be tried. An existing file is overwritten, and after a failure a partly written one
// stays on disk.
Status HttpResponse::SaveBody(const fs::path& file) {
  Transfer& t = *transfer_;
  if (t.bodyWanted) return Err("Get " + Quote(t.shown) + ": the response body was already read");
  t.file = file;
  t.out = std::fopen(PathText(file).c_str(), "wb");
  if (!t.out) return Err(LastSysError("open", PathText(file)));
  // Must be set before the transfer resumes, or onBody would pause it again.
  t.bodyWanted = true;
  curl_off_t length = -1;
  // curl reports -1 when the server gave no length; `total` then stays empty.
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    t.total = static_cast<uint64_t>(length);
  }
  t.startBody();

  // Not paused means that the transfer ended without a body; drive then returns immediately and
  // the file stays empty.
  if (t.paused) {
    t.paused = false;
    // Hands the held bytes to onBody right away.
    if (CURLcode c = curl_easy_pause(t.easy, CURLPAUSE_CONT); c != CURLE_OK && !t.writeError) {
      return Err(t.clientError(c));
    }
  }
  // Resuming may already have run onBody and failed to write, in which case there is nothing left
  // to drive.
  Status driven = t.writeError ? Status{} : t.drive([&] { return t.writeError.has_value(); });

  // Cleared before closing so that the destructor does not close the file a second time.
  std::FILE* out = t.out;
  t.out = nullptr;
  // Closing writes out what is still buffered, so a full disk may show up only here. errno is
  // saved before other calls can change it.
  const bool closeFailed = std::fclose(out) != 0;
  const int closeErrno = errno;
  // The write error comes first because curl's own failure would only be its consequence.
  if (t.writeError) return Err(*t.writeError);
  if (!driven) return driven;
  if (t.result != CURLE_OK) return Err(t.clientError(t.result));
  if (closeFailed) return Err(SysError("close", PathText(file), closeErrno));
  t.endBody();
  return {};
}

// Any HTTP status is a success here, 404 included; only a failed transfer is an error. The body is
// still unread on return, and dropping the response abandons it.
Result<HttpResponse> HttpGet(const std::string& url, const HttpLimits& limits) {
  initCurlOnce();
  auto t = std::make_unique<HttpResponse::Transfer>();
  t->url = url;
  t->limits = limits;
  t->shown = RedactUrl(url);
  t->multi = curl_multi_init();
  t->easy = curl_easy_init();
  if (!t->multi || !t->easy) return Err("Get " + Quote(t->shown) + ": cannot start the HTTP client");

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  // Keeps curl from using signals for its time-outs, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Set separately so that a redirect cannot lead to another kind of address, such as a local
  // file.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // curl_easy_setopt is variadic and reads a long here, so the count has to be cast.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.ConnectTimeout.count()));
  // There is no limit on the total time: a large download may take as long as it needs while it
  // stays above this speed.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, limits.LowSpeedBytesPerSecond);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.LowSpeedTime.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "vorkantel");
  // Linux distributions keep their CA certificates in different places, and the static tool has
  // no built-in path, so the tool looks for them itself.
  if (IsLinux) {
    // Kept in the Transfer so that clientError can describe the store when verification fails.
    t->caStore = SystemCaStore();
    if (!t->caStore->File.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, PathText(t->caStore->File).c_str());
    if (!t->caStore->Dir.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, PathText(t->caStore->Dir).c_str());
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  // Progress is off by default, and without this line onProgress would never be called.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpResponse::Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());

  if (CURLMcode mc = curl_multi_add_handle(t->multi, e); mc != CURLM_OK) {
    return Err("Get " + Quote(t->shown) + ": " + curl_multi_strerror(mc));
  }
  t->attached = true;

  HttpResponse::Transfer& tr = *t;
  VK_TRY(tr.drive([&] { return tr.paused; }));
  // A response without a body ends here with CURLE_OK, never having paused, and is handled like
  // the others.
  if (tr.done && tr.result != CURLE_OK) return Err(tr.clientError(tr.result));

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &tr.code);
  std::string reason = reasonFromStatusLine(tr.lastStatusLine, tr.code);
  // For "HTTP/2 404" the line gives no reason, so the table supplies one and the text becomes "404
  // Not Found".
  if (reason.empty()) reason = standardReason(tr.code);
  tr.statusText = std::to_string(tr.code);
  if (!reason.empty()) tr.statusText += " " + reason;
  return HttpResponse(std::move(t));
}

namespace {

// The GET behind DownloadOk and DownloadIfPublished, logged.
Result<HttpResponse> loggedGet(const std::string& url) {
  // The base address may carry credentials; they are never shown.
  Log("Downloading " + RedactUrl(url) + "...");
  return HttpGet(url);
}

// There is a space before the URL but none after it, so afterUrl has to bring its own separator.
std::unexpected<Error> statusError(const HttpResponse& response, const std::string& url, std::string_view failedFrom,
                                   std::string_view afterUrl) {
  return Errf("{} {}{}\nStatus: {}\nReason: {}", failedFrom, RedactUrl(url), afterUrl, response.StatusCode(),
              response.StatusText());
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ToLower(text.substr(0, prefix.size())) == prefix;
}

// 127.0.0.0/8, ::1 and localhost: a test server or a mirror on this machine.
bool isLoopbackHost(std::string_view host) {
  // The IPv6 address is compared with its brackets, since CheckDownloadBase leaves them on.
  if (ToLower(host) == "localhost" || host == "[::1]") return true;
  const std::vector<std::string> parts = Split(host, '.');
  // Exactly four parts are required, so a host name such as "127.0.0.1.example" does not pass.
  if (parts.size() != 4 || parts[0] != "127") return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    return !part.empty() && part.size() <= 3 && part.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(part) <= 255;
  });
}

}  // namespace

// Only 200 passes; other success codes such as 204 are errors too. Redirects have been followed by
// then, so the status is that of the final response.
Result<HttpResponse> DownloadOk(const std::string& url, std::string_view failedFrom, std::string_view afterUrl) {
  VK_ASSIGN_OR_RETURN(HttpResponse response, loggedGet(url));
  if (response.StatusCode() != 200) return statusError(response, url, failedFrom, afterUrl);
  return response;
}

// A 404 is a success holding no response, which lets the caller tell "not published" from a
// download that failed.
Result<std::optional<HttpResponse>> DownloadIfPublished(const std::string& url, std::string_view failedFrom,
                                                        std::string_view afterUrl) {
  VK_ASSIGN_OR_RETURN(HttpResponse response, loggedGet(url));
  if (response.StatusCode() == 404) return std::optional<HttpResponse>();
  if (response.StatusCode() != 200) return statusError(response, url, failedFrom, afterUrl);
  return std::optional<HttpResponse>(std::move(response));
}

Status CheckDownloadBase(std::string_view base, bool allowInsecure) {
  constexpr std::string_view kForm =
      "set VORKANTEL_DOWNLOAD_BASE_URL to an address of the form https://host[:port]";
  const std::string shown = Quote(RedactUrl(base));
  if (startsWithNoCase(base, "https://")) return {};
  if (!startsWithNoCase(base, "http://")) {
    return Errf("the download base address {} does not start with https:// or http://: {}", shown, kForm);
  }
  // Comes after the scheme test, so the permission covers plain HTTP only and no other scheme.
  if (allowInsecure) return {};
  // The host of the authority, without user information and port.
  std::string_view authority = base.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // An IPv6 address contains colons itself, so it ends at its bracket. Without a "]", npos + 1
    // wraps to 0 and the host is empty, which is not a loopback address.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (isLoopbackHost(host)) return {};
  return Errf(
      "the download base address {} uses plain HTTP, which only a loopback address may: {}, or set "
      "VORKANTEL_ALLOW_INSECURE_DOWNLOAD=1 to download over HTTP all the same",
      shown, kForm);
}

Result<fs::path> SaveBodyInFolder(HttpResponse& response, const std::string& url, const fs::path& dir) {
  VK_TRY(MakeDirs(dir, 0755));
  const fs::path file = dir / url.substr(url.rfind('/') + 1);
  VK_TRY(response.SaveBody(file));
  return file;
}

}  // namespace vk
