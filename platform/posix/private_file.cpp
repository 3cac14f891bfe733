/*
 * Passes a file only when its mode gives group and others no permission at all: 0600 and 0400
 * pass, 0640 fails. A path whose status cannot be read fails with the system's reason.
 */
#include "platform/private_file.h"

#include <filesystem>

namespace oculix {

Status CheckPrivateFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return Status::Failure(path + ": " + error.message());
  const fs::perms others = fs::perms::group_all | fs::perms::others_all;
  if ((status.permissions() & others) != fs::perms::none) {
    return Status::Failure(path +
                           " may be read by others than its owner; make it "
                           "private with chmod 600 " +
                           path);
  }
  return Status::Ok();
}

}  // namespace oculix
