// Answers one HTTP request with a file of the served folder: GET and HEAD
// only, digest authentication when configured, validators and 304s, and
// nothing outside the folder.
//
// Called by the web server library on its worker threads, concurrently; the
// `ServedFolder` is read-only while the server runs.
#pragma once

#include <string>

struct mg_connection;

namespace porthaven {

// The realm of digest authentication; the password file's lines name it.
inline constexpr const char* kRealm = "Porthaven";

struct ServedFolder {
  std::string root;          // real path of the folder, no trailing '/'
  std::string passwordFile;  // empty: no access control
};

// A request handler for mg_set_request_handler; `folder` is the
// ServedFolder. Returns the status code sent.
int HandleRequest(mg_connection* connection, void* folder);

}  // namespace porthaven
