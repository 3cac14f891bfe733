#include "porthaven/request_handler.h"

#include <civetweb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "porthaven/request_path.h"
#include "porthaven/served_file.h"
#include "porthaven/validators.h"

namespace porthaven {
namespace {

// A snapshot goes out in one or two writes. On the heap: the worker threads'
// stack size is the library's business.
constexpr std::size_t kChunkSize = 64 * 1024;

// Browsers must ask again every time, and may use what they hold when the
// answer is 304; there is nothing a stale copy would be good for.
constexpr const char* kCacheControl = "no-cache";

bool IsHead(const mg_request_info& request) {
  return std::strcmp(request.request_method, "HEAD") == 0;
}

void AddCommonHeaders(mg_connection* connection) {
  mg_response_header_add(connection, "X-Content-Type-Options", "nosniff", -1);
}

// A short plain-text answer for refusals and errors.
int SendStatus(mg_connection* connection, int status,
               const char* extraName = nullptr,
               const char* extraValue = nullptr) {
  const mg_request_info& request = *mg_get_request_info(connection);
  const std::string body = std::to_string(status) + " " +
                           mg_get_response_code_text(connection, status) + "\n";
  mg_response_header_start(connection, status);
  mg_response_header_add(connection, "Content-Type",
                         "text/plain; charset=utf-8", -1);
  mg_response_header_add(connection, "Content-Length",
                         std::to_string(body.size()).c_str(), -1);
  mg_response_header_add(connection, "Cache-Control", kCacheControl, -1);
  AddCommonHeaders(connection);
  if (extraName != nullptr) {
    mg_response_header_add(connection, extraName, extraValue, -1);
  }
  mg_response_header_send(connection);
  if (!IsHead(request)) mg_write(connection, body.data(), body.size());
  return status;
}

void AddValidators(mg_connection* connection, const FileVersion& version) {
  mg_response_header_add(connection, "Cache-Control", kCacheControl, -1);
  mg_response_header_add(connection, "ETag", EntityTag(version).c_str(), -1);
  mg_response_header_add(connection, "Last-Modified",
                         HttpDate(version.modifiedSeconds).c_str(), -1);
}

int SendFile(mg_connection* connection, const std::string& name,
             const ServedFile& file) {
  const mg_request_info& request = *mg_get_request_info(connection);
  const FileVersion& version = file.version();
  if (IsNotModified(mg_get_header(connection, "If-None-Match"),
                    mg_get_header(connection, "If-Modified-Since"), version)) {
    mg_response_header_start(connection, 304);
    AddValidators(connection, version);
    AddCommonHeaders(connection);
    mg_response_header_send(connection);
    return 304;
  }
  mg_response_header_start(connection, 200);
  mg_response_header_add(connection, "Content-Type",
                         mg_get_builtin_mime_type(name.c_str()), -1);
  mg_response_header_add(connection, "Content-Length",
                         std::to_string(version.size).c_str(), -1);
  AddValidators(connection, version);
  AddCommonHeaders(connection);
  mg_response_header_send(connection);
  if (IsHead(request)) return 200;

  std::vector<char> buffer(static_cast<std::size_t>(
      std::min<std::uint64_t>(kChunkSize, version.size)));
  std::uint64_t sent = 0;
  while (sent < version.size) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), version.size - sent));
    const long count = file.ReadAt(buffer.data(), want, sent);
    // A file cut short in place cannot fill the promised length: closing the
    // connection tells the client the body is incomplete.
    if (count <= 0 || mg_write(connection, buffer.data(),
                               static_cast<std::size_t>(count)) <= 0) {
      mg_disable_connection_keep_alive(connection);
      break;
    }
    sent += static_cast<std::uint64_t>(count);
  }
  return 200;
}

}  // namespace

int HandleRequest(mg_connection* connection, void* folderData) {
  const auto& folder = *static_cast<const ServedFolder*>(folderData);
  const mg_request_info& request = *mg_get_request_info(connection);

  if (!folder.passwordFile.empty() &&
      mg_check_digest_access_authentication(connection, kRealm,
                                            folder.passwordFile.c_str()) <= 0) {
    mg_send_digest_access_authentication_request(connection, kRealm);
    return 401;
  }
  const bool get = std::strcmp(request.request_method, "GET") == 0;
  if (!get && !IsHead(request)) {
    return SendStatus(connection, 405, "Allow", "GET, HEAD");
  }
  // Nothing served takes a body; refusing one keeps the worker from reading
  // whatever a client chooses to send.
  if (request.content_length > 0 ||
      mg_get_header(connection, "Transfer-Encoding") != nullptr) {
    mg_disable_connection_keep_alive(connection);
    return SendStatus(connection, 413);
  }
  if (request.local_uri_raw == nullptr) return SendStatus(connection, 400);

  const MappedPath mapped = MapRequestPath(request.local_uri_raw);
  if (mapped.verdict == PathVerdict::kForbidden) {
    return SendStatus(connection, 403);
  }
  if (mapped.verdict == PathVerdict::kNotFound) {
    return SendStatus(connection, 404);
  }
  ServedFile file;
  switch (file.Open(folder.root, mapped.relative)) {
    case OpenOutcome::kOpened:
      return SendFile(connection, mapped.relative, file);
    case OpenOutcome::kFolder:
    case OpenOutcome::kForbidden:
      return SendStatus(connection, 403);
    case OpenOutcome::kNotFound:
      break;
  }
  return SendStatus(connection, 404);
}

}  // namespace porthaven
