// Keeps the server's connections fair between client addresses and makes
// every request finish its headers in time, so that a crowd of slow
// clients cannot lock a viewer out.
//
// - Header deadline: from the moment a connection opens, or its previous
//   response is done, the next request's line and headers must be complete
//   within `requests.headerDeadlineMs`, however the bytes trickle in. A
//   connection past it is ended.
// - Shedding: when the connections near `connections.capacity`, each new one
// ends one
//   of the address holding the most, if that address holds more than its
//   fair share (the room divided by the addresses present): its connection
//   that has waited longest for a request goes first, one in the middle
//   of a response only when it has none waiting. A viewer that opens a
//   connection and sends its request at once is thus always served.
// - An address holding `connections.perAddress` connections gets no more.
//
// The guard knows connections by their socket and ends them through the
// given `End`, called with the guard's lock held: it must only shut the
// socket down (the server closes it and then calls Closed). Until then
// they stay open beside the capacity: the server must leave room for them.
//
// Thread-safe. Time comes from the given clock (milliseconds, any origin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "porthaven/server_limits.h"

namespace porthaven {

class ConnectionGuard {
 public:
  using Socket = std::int64_t;
  using Clock = std::function<std::uint64_t()>;
  using End = std::function<void(Socket)>;

  // Keeps `limits.connections` and the header deadline; the capacity must
  // be the one in force (not 0).
  ConnectionGuard(ServerLimits limits, Clock clock, End end);

  // A new connection from `address`. Returns false when it is refused (its
  // address holds its most already, or no room can be made); the caller
  // then closes it. A socket already known is taken as a new connection:
  // the old one was closed without a word.
  bool Opened(Socket socket, const std::string& address);
  // The request's headers are complete: it is being answered.
  void HeadersDone(Socket socket);
  // The response is done: the connection waits for its next request.
  void ResponseDone(Socket socket);
  void Closed(Socket socket);

  // Ends the connections past their header deadline; returns how many.
  std::size_t Sweep();

  std::size_t open() const;
  // The connections count at which shedding begins.
  std::size_t sheddingFrom() const { return sheddingFrom_; }

 private:
  // Ordered by the time the connection began to wait, then by arrival.
  using WaitKey = std::tuple<std::uint64_t, std::uint64_t, Socket>;
  struct Connection {
    std::string address;
    bool answering = false;
    bool ended = false;  // asked to end; gone at Closed
    std::uint64_t since = 0;
    std::uint64_t serial = 0;
  };
  struct Address {
    std::set<WaitKey> waiting;    // connections waiting for a request
    std::set<WaitKey> answering;  // connections being answered
    std::size_t count() const { return waiting.size() + answering.size(); }
  };

  WaitKey KeyOf(Socket socket, const Connection& connection) const {
    return {connection.since, connection.serial, socket};
  }
  // Takes the connection out of the lists of the live.
  void Unlist(Socket socket, const Connection& connection);
  void Forget(Socket socket);
  void EndConnection(Socket socket, Connection& connection);
  // Ends one connection of the fullest address beyond its fair share.
  bool ShedOne(std::size_t live);
  void Recount(const std::string& address, std::size_t before);

  const ServerLimits limits_;
  const std::size_t sheddingFrom_;
  const Clock clock_;
  const End end_;
  mutable std::mutex mutex_;
  std::uint64_t serial_ = 0;
  std::unordered_map<Socket, Connection> connections_;
  std::unordered_map<std::string, Address> addresses_;
  // (live connections, address): the fullest address last.
  std::set<std::pair<std::size_t, std::string>> fullness_;
  // Every connection waiting for a request, oldest first.
  std::set<WaitKey> waiting_;
  // Connections asked to end but not closed yet.
  std::size_t ending_ = 0;
};

}  // namespace porthaven
