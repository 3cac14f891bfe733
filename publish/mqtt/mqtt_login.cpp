/*
 * Reads the MQTT user and password from the first line of a private file; an absent file is a
 * success without a login, so callers must look at `present` as well as the Status.
 */
#include "publish/mqtt/mqtt_login.h"

#include <filesystem>
#include <fstream>

#include "platform/private_file.h"

namespace oculix {
namespace {

// A login line is short; a large file is not one.
constexpr std::uintmax_t kLongestSecret = 4096;

}  // namespace

Status ReadMqttLogin(const std::string& path, MqttLogin& login) {
  namespace fs = std::filesystem;
  login = {};
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before the error code, which may be set for a missing file too; the other order could
  // turn a setup without a login into a failure.
  if (status.type() == fs::file_type::not_found) return Status::Ok();
  if (error) return Status::Failure(path + ": " + error.message());
  if (status.type() != fs::file_type::regular) {
    return Status::Failure(path + " is not a plain file");
  }
  if (Status kept = CheckPrivateFile(path); !kept) return kept;
  if (fs::file_size(path, error) > kLongestSecret || error) {
    return Status::Failure(path + " is not one line user:password");
  }
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) {
    return Status::Failure(path + " cannot be read, or is empty");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The first colon splits, so a password may hold more of them: cam:a:b gives user cam and
  // password a:b. An empty password passes, an empty user does not.
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) {
    return Status::Failure(path + " is not one line user:password");
  }
  login.present = true;
  login.user = line.substr(0, colon);
  login.password = line.substr(colon + 1);
  return Status::Ok();
}

}  // namespace oculix
