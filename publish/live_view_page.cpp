/*
 * Builds the live view's page and its small state document, and writes each into the folder of the
 * snapshot page. The two Write functions pair a text builder with a file name and hand both to
 * WriteWhole, which stages the file and returns a failure as a Status. The two files meet only in
 * the browser: the page's script fetches state.json again and again, so a change of alarm needs a
 * new state file but no new page.
 */
#include "publish/live_view_page.h"

#include <cstdio>
#include <string>

#include "platform/platform_names.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

// Beside the snapshot page, in the page folder.
std::string InPageFolder(const char* name) {
  std::string path = names::kLivePagePath;
  // Cuts ten characters, the length of index.html, without checking them, so kLivePagePath must
  // end in that name: www/index.html with live.html gives www/live.html.
  return path.substr(0, path.size() - std::string("index.html").size()) + name;
}

Status WriteWhole(SystemCalls& calls, const std::string& path,
                  const std::string& text) {
  // Binary: the same bytes on every platform.
  StagedFile file(calls, path, "wb");
  if (file.stream() == nullptr) return file.Failure();
  // A failed write shows again at the commit, with its reason.
  file.Write(text.data(), text.size());
  if (!file.Commit()) return file.Failure();
  return Status::Ok();
}

}  // namespace

std::string LiveViewPageText() {
  // The next poll is timed only once the last fetch has ended, well or badly, so slow answers do
  // not pile up; a failed one leaves the shown state as it was. A missing armed counts as armed,
  // and an alarm outranks disarmed. The changing query after live.mjpg makes the address new, so
  // the browser asks for the stream again.
  return std::string(
             "<!DOCTYPE html>\n"
             "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, "
             "initial-scale=1\">\n"
             "<title>Live view from Oculix</title>\n"
             "<style>\n"
             "body { margin: 0; padding: 8px; background: #FFFFFF; "
             "font-family: Verdana, Arial, Helvetica, sans-serif; "
             "text-align: center; }\n"
             "body.alarm { background: #FF0000; }\n"
             "img { display: block; margin: 0 auto; max-width: 100%; "
             "height: auto; background: #ddd; }\n"
             "p { font-size: 12px; }\n"
             "</style>\n</head>\n<body>\n"
             "<img id=\"live\" src=\"live.mjpg\" alt=\"The camera, live\">\n"
             "<p id=\"state\">Watching</p>\n"
             "<p><a href=\"alarms.html\">Alarms</a> &middot; "
             "<a href=\"index.html\">Snapshot page</a></p>\n"
             "<script>\n"
             "(function () {\n"
             "  var body = document.body;\n"
             "  var said = document.getElementById('state');\n"
             "  var live = document.getElementById('live');\n"
             "  function show(alarm, armed) {\n"
             "    body.className = alarm ? 'alarm' : '';\n"
             "    said.textContent = alarm ? 'ALARM' : armed ? 'Watching'\n"
             "      : 'Disarmed: watching, but no alarm is raised';\n"
             "  }\n"
             "  function poll() {\n"
             "    fetch('state.json', {cache: 'no-store'})\n"
             "      .then(function (r) { return r.ok ? r.json() : null; })\n"
             "      .then(function (s) {\n"
             "        if (s) show(s.alarm === true, s.armed !== false);\n"
             "      })\n"
             "      .catch(function () {})\n"
             "      .then(function () { setTimeout(poll, ") +
         std::to_string(kLiveStatePollMs) +
         "); });\n"
         "  }\n"
         "  // The stream ends when the web server restarts: open it again.\n"
         "  live.onerror = function () {\n"
         "    setTimeout(function () {\n"
         "      live.src = 'live.mjpg?' + Date.now();\n"
         "    }, 2000);\n"
         "  };\n"
         "  poll();\n"
         "})();\n"
         "</script>\n"
         "</body>\n</html>\n";
}

std::string LiveStateText(bool alarm, bool armed) {
  // The keys and the bare true and false must match what the page's script tests: a quoted "true"
  // would not count as an alarm there.
  return std::string("{\"alarm\":") + (alarm ? "true" : "false") +
         ",\"armed\":" + (armed ? "true" : "false") + "}\n";
}

Status WriteLiveViewPage(SystemCalls& calls) {
  return WriteWhole(calls, InPageFolder("live.html"), LiveViewPageText());
}

Status WriteLiveState(SystemCalls& calls, bool alarm, bool armed) {
  return WriteWhole(calls, InPageFolder("state.json"),
                    LiveStateText(alarm, armed));
}

}  // namespace oculix
