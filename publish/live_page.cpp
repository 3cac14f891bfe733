/*
 * Builds the live page as one string in memory and puts it in place through a staged file.
 * PageText turns the alarm flag and the refresh time into the HTML; WriteLivePage opens the staged
 * file, and only once that has worked builds the text, writes it and commits it. Nothing is
 * remembered between calls, so each call needs both values again.
 */
#include "publish/live_page.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform_names.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

// The seconds go into the refresh header and into the visible sentence from one string, so the two
// agree: 5999 ms gives "5" in both. Below 1000 ms the result is "0", which asks the browser to
// reload at once.
std::string PageText(bool alarm, int32_t refreshTimeMs) {
  // Whole seconds, remainder dropped.
  const std::string seconds =
      std::to_string(static_cast<uint32_t>(refreshTimeMs) / 1000u);
  const char* background = alarm ? "#FF0000" : "#FFFFFF";

  std::string page;
  // The page's test compares these pieces byte for byte, so a changed space or line break has to
  // be changed there too.
  page +=
      "<html lang=\"el\"><head><meta content=\"text/html;charset=ISO-8859-1\" "
      "http-equiv=\"Content-Type\">";
  page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
  page +=
      "<title>Live Feed from Oculix</title><meta http-equiv=\"refresh\" "
      "content=\"";
  page += seconds;
  page += "; url=index.html\">";
  page +=
      "\n<style>\n p.msg \n { font-family: Verdana, Arial, Helvetica;\n "
      "font-size: 12px; \n font-style: normal; \n  line-height: normal; \n ";
  page +=
      "font-weight: normal; \n font-variant: normal; \n text-transform: none; "
      "\n color: #000000; \n text-decoration: none; \n } </style>\n </head>\n";
  page += "<body bgcolor=\"";
  page += background;
  page += "\"><table height=\"95%\" width=\"95%\">";
  page +=
      "<tbody><tr><td align=\"center\" valign=\"center\"><div "
      "style=\"text-align: center;\"> </div>";
  page +=
      "<table width=\"660\">\n <tbody><tr width=\"640\"> \n <td "
      "style=\"text-align: center;\" width=\"320\">";
  // A relative name: the browser looks for the snapshot in the folder the page came from.
  page += "  <img src=\"cap.jpg\">\n</td> \n </tr>";
  page +=
      "<tr> <td colspan=\"1\"> <center> <p class=\"msg\"> Automatic update "
      "every ";
  page += seconds;
  page += " seconds</p><br>";
  page +=
      "<table height=\"30\"> <tbody><tr height=\"30\"> \n <td align=\"center\" "
      "height=\"30\" valign=\"center\"> \n  </td></tr> </tbody></table> \n "
      "<br> <br>";
  page +=
      "<p class=\"msg\"> <a href=\"security_log.html\">Security monitor</a> "
      "</p> </center> </td> </tr> </tbody></table>";
  page += "</td> </tr> </tbody></table>  </body></html>";
  return page;
}

}  // namespace

Status WriteLivePage(SystemCalls& calls, bool alarm, int32_t refreshTimeMs) {
  // Text mode: line breaks become the platform's own. Written beside the
  // page and moved over it, so a viewer never loads half a page.
  StagedFile file(calls, names::kLivePagePath, "w");
  if (file.stream() == nullptr) return file.Failure();
  const std::string page = PageText(alarm, refreshTimeMs);
  // A failed write shows again at the commit, with its reason.
  file.Write(page.data(), page.size());
  if (!file.Commit()) return file.Failure();
  return Status::Ok();
}

}  // namespace oculix
