// The broker's login, read from "mqtt.secret" in the installation folder:
// one line "user:password". The file is refused when others than its
// owner may read it: the password must not lie open to every account.
#pragma once

#include <string>

#include "platform/status.h"

namespace oculix {

inline constexpr const char* kMqttSecretFile = "mqtt.secret";

struct MqttLogin {
  bool present = false;  // false: the broker is used without a login
  std::string user;
  std::string password;
};

// Reads the login from `path`. A missing file is no login; a file that
// others may read, that cannot be read, or that holds no "user:password"
// is a failure whose reason never quotes the file's content.
Status ReadMqttLogin(const std::string& path, MqttLogin& login);

}  // namespace oculix
