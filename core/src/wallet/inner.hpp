#pragma once
// The application state shared by every command and the stick watcher. Each
// field has its own lock; no code path holds two of them at once, and none is
// held across network calls, Argon2id or signing.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/secure.hpp"
#include "send/pending_send.hpp"
#include "stick/stick_fingerprint.hpp"

namespace tollvane::wallet {

// The unlocked signing session. The seed sits in locked memory and is wiped
// when the session is destroyed. Only the stick it was unlocked with keeps it:
// a key file with another secret, such as an old copy, does not.
struct Session {
  std::string wallet_id;
  LockedSecret<64> seed;
  stick::StickFingerprint stick;
};

class Inner {
 public:
  // Moves the session out (leaving none); the caller's copy wipes on destruction.
  [[nodiscard]] std::optional<Session> take_session() {
    std::lock_guard lock(session_mutex_);
    return std::exchange(session_, std::nullopt);
  }

  // Installs a session; a replaced one is wiped after the lock is released.
  void install_session(Session session) {
    std::optional<Session> old;
    {
      std::lock_guard lock(session_mutex_);
      old = std::exchange(session_, std::move(session));
    }
  }

  // Runs fn(std::optional<Session>&) under the session lock.
  template <typename Fn>
  decltype(auto) with_session(Fn&& fn) {
    std::lock_guard lock(session_mutex_);
    return std::forward<Fn>(fn)(session_);
  }

  [[nodiscard]] std::optional<send::PendingSend> take_pending() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_, std::nullopt);
  }

  void set_pending(send::PendingSend pending) {
    std::optional<send::PendingSend> old;
    {
      std::lock_guard lock(pending_mutex_);
      old = std::exchange(pending_, std::move(pending));
    }
  }

  // The stick watcher's memory between rounds. Returns whether it changed.
  bool store_stick_present(bool present) {
    std::lock_guard lock(stick_mutex_);
    const bool changed = stick_present_ != present;
    stick_present_ = present;
    return changed;
  }

 private:
  std::mutex session_mutex_;
  std::optional<Session> session_;
  std::mutex pending_mutex_;
  std::optional<send::PendingSend> pending_;
  std::mutex stick_mutex_;
  bool stick_present_ = false;
};

}  // namespace tollvane::wallet
