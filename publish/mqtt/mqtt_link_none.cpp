// A build without an MQTT client library (the Windows one, for now).
#include "publish/mqtt/mqtt_link.h"

namespace oculix {

bool MqttLink::BuiltIn() { return false; }

std::unique_ptr<MqttLink> MqttLink::Start(const MqttOptions&, bool, Teller,
                                          SystemCalls&, Status&) {
  return nullptr;
}

}  // namespace oculix
