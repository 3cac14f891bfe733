// Windows has no door of the server's own: the library listens on HTTPS
// ports and shakes hands itself (server_system::HasTlsDoor is false), so
// nothing opens one here.
#include "porthaven/tls_door.h"

namespace porthaven {

struct TlsDoor::State {};

std::unique_ptr<TlsDoor> TlsDoor::Open(const ListenAddress&, MHD_Daemon*,
                                       ConnectionGuard*, std::string* error) {
  *error = "the library serves HTTPS on this system";
  return nullptr;
}

TlsDoor::TlsDoor(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsDoor::~TlsDoor() = default;
void TlsDoor::Close() {}

}  // namespace porthaven
