/*
 * Tracks live connections in a set per address and in two ordered indexes, one by address count
 * and one by waiting time. Opened adds a connection, HeadersDone and ResponseDone move it between
 * waiting and answering, and both Sweep and shedding end it through EndConnection. An ended
 * connection leaves the sets at once but stays in the map, counted by ending_, until Forget
 * removes it. The private helpers take no lock: their callers hold it.
 */
#include "porthaven/connection_guard.h"

#include <algorithm>

namespace porthaven {

// Capacity 16 sheds above 14 and capacity 4 above 3; the outer maximum keeps the threshold at 1
// for a capacity of 1.
ConnectionGuard::ConnectionGuard(ServerLimits limits, Clock clock, End end)
    : limits_(limits),
      // Shedding begins an eighth below the capacity, so that connections
      // being ended still leave room for new ones.
      sheddingFrom_(std::max<std::size_t>(
          1, limits.connections.capacity -
                 std::max<std::size_t>(1, limits.connections.capacity / 8))),
      clock_(std::move(clock)),
      end_(std::move(end)) {}

// `before` must be the count taken ahead of the change: it is part of the key to remove from
// fullness_.
void ConnectionGuard::Recount(const std::string& address, std::size_t before) {
  const auto found = addresses_.find(address);
  const std::size_t after =
      found == addresses_.end() ? 0 : found->second.count();
  if (before == after) return;
  if (before > 0) fullness_.erase({before, address});
  if (after > 0) {
    fullness_.insert({after, address});
  } else if (found != addresses_.end()) {
    addresses_.erase(found);
  }
}

void ConnectionGuard::Unlist(Socket socket, const Connection& connection) {
  Address& address = addresses_[connection.address];
  const std::size_t before = address.count();
  const WaitKey key = KeyOf(socket, connection);
  address.waiting.erase(key);
  address.answering.erase(key);
  waiting_.erase(key);
  // Comes last, as it may erase the entry that `address` refers to.
  Recount(connection.address, before);
}

void ConnectionGuard::EndConnection(Socket socket, Connection& connection) {
  if (connection.ended) return;
  Unlist(socket, connection);
  connection.ended = true;
  ++ending_;
  end_(socket);
}

void ConnectionGuard::Forget(Socket socket) {
  const auto found = connections_.find(socket);
  if (found == connections_.end()) return;
  if (found->second.ended) {
    --ending_;
  } else {
    Unlist(socket, found->second);
  }
  connections_.erase(found);
}

bool ConnectionGuard::ShedOne(std::size_t live) {
  if (fullness_.empty()) return false;
  // A copy: ending the connection updates the set.
  const auto [count, name] = *fullness_.rbegin();
  // With 14 and three addresses the share is 4, so an address holding 10 loses one. fullness_ is
  // not empty here, so the division is defined.
  const std::size_t fairShare = sheddingFrom_ / fullness_.size();
  if (count <= fairShare || live == 0) return false;
  Address& address = addresses_[name];
  // The count exceeds the share, so one of the two sets has an entry. Answering keys keep the time
  // their wait began.
  const std::set<WaitKey>& from =
      address.waiting.empty() ? address.answering : address.waiting;
  const Socket victim = std::get<2>(*from.begin());
  EndConnection(victim, connections_[victim]);
  return true;
}

bool ConnectionGuard::Opened(Socket socket, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Done before the bound is checked, so that a reused socket does not count twice against its
  // address.
  Forget(socket);
  {
    const auto found = addresses_.find(address);
    if (found != addresses_.end() &&
        found->second.count() >= limits_.connections.perAddress) {
      return false;
    }
  }
  Connection& connection = connections_[socket];
  connection.address = address;
  connection.since = clock_();
  connection.serial = ++serial_;
  Address& entry = addresses_[address];
  const std::size_t before = entry.count();
  entry.waiting.insert(KeyOf(socket, connection));
  waiting_.insert(KeyOf(socket, connection));
  Recount(address, before);

  // With 15 live over four addresses the share is 3, so one of them must hold at least 4 and gives
  // one up.
  while (connections_.size() - ending_ > sheddingFrom_ &&
         ShedOne(connections_.size() - ending_)) {
  }
  if (connection.ended) return true;  // shed at once: it goes as it came
  // Those being ended do not count: they are gone in a moment, and the
  // server leaves room for them above the capacity.
  if (connections_.size() - ending_ > limits_.connections.capacity) {
    Forget(socket);
    return false;
  }
  return true;
}

void ConnectionGuard::HeadersDone(Socket socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(socket);
  if (found == connections_.end() || found->second.ended ||
      found->second.answering) {
    return;
  }
  Connection& connection = found->second;
  Address& address = addresses_[connection.address];
  // The key is the same in both sets, as since and serial stay. The address's count stays too, so
  // no Recount is needed.
  const WaitKey key = KeyOf(socket, connection);
  address.waiting.erase(key);
  waiting_.erase(key);
  connection.answering = true;
  address.answering.insert(key);
}

void ConnectionGuard::ResponseDone(Socket socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(socket);
  if (found == connections_.end() || found->second.ended ||
      !found->second.answering) {
    return;
  }
  Connection& connection = found->second;
  Address& address = addresses_[connection.address];
  // Must precede the new since and serial: the old key is needed to find the entry.
  address.answering.erase(KeyOf(socket, connection));
  connection.answering = false;
  connection.since = clock_();
  connection.serial = ++serial_;
  address.waiting.insert(KeyOf(socket, connection));
  waiting_.insert(KeyOf(socket, connection));
}

void ConnectionGuard::Closed(Socket socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  Forget(socket);
}

std::size_t ConnectionGuard::Sweep() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = clock_();
  std::size_t ended = 0;
  while (!waiting_.empty()) {
    const auto [since, serial, socket] = *waiting_.begin();
    // The oldest come first, so the first one within its deadline ends the sweep. With 1000 ms, a
    // wait of 999 stays and 1000 is ended.
    if (now - since < limits_.requests.headerDeadlineMs) break;
    EndConnection(socket, connections_[socket]);
    ++ended;
  }
  return ended;
}

std::size_t ConnectionGuard::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

}  // namespace porthaven
