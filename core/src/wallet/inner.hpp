#pragma once
// The application state shared by every command and the stick watcher. Each
// field has its own lock; no code path holds two of them at once, and none is
// held across network calls, Argon2id or signing.

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secure.hpp"
#include "send/pending_send.hpp"
#include "stick/stick_fingerprint.hpp"
#include "wallet/account_addresses.hpp"

namespace tollvane::wallet {

// The unlocked signing session. The seed sits in locked memory and is wiped
// when the session is destroyed. Only the stick it was unlocked with keeps it:
// a key file with another secret, such as an old copy, does not.
struct Session {
  std::string wallet_id;
  LockedSecret<64> seed;
  stick::StickFingerprint stick;
  // Derived from the seed at unlock and by add_account since: what
  // "vault.json" must keep listing while the session lasts.
  std::vector<AccountAddresses> accounts = {};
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

  // Account lists derived from a phrase in this run, by wallet id. Public data,
  // kept after lock: a locked wallet whose file still lists them may say so.
  void remember_derived(std::string wallet_id, std::vector<AccountAddresses> accounts) {
    std::lock_guard lock(derived_mutex_);
    derived_[std::move(wallet_id)] = std::move(accounts);
  }

  // Whether every listed account was derived in this run for `wallet_id`.
  [[nodiscard]] bool derived_here(std::string_view wallet_id,
                                  std::span<const keys::AccountMeta> listed) {
    std::lock_guard lock(derived_mutex_);
    const auto it = derived_.find(wallet_id);
    return it != derived_.end() && all_known(it->second, listed);
  }

  // Why a session ended without the user asking, kept until get_status has
  // reported it once and the stick watcher has announced the change once.
  void note_session_end(std::string why) {
    std::lock_guard lock(end_mutex_);
    end_ = EndNotice{std::move(why), false, false};
  }

  // The reason while get_status has not reported it; taking it reports it.
  [[nodiscard]] std::optional<std::string> unreported_session_end(bool take) {
    std::lock_guard lock(end_mutex_);
    if (!end_ || end_->reported) return std::nullopt;
    end_->reported = take;
    return end_->why;
  }

  // Whether such an end still awaits its event; asking announces it.
  [[nodiscard]] bool take_unannounced_session_end() {
    std::lock_guard lock(end_mutex_);
    if (!end_ || end_->announced) return false;
    end_->announced = true;
    return true;
  }

  void forget_session_end() {
    std::lock_guard lock(end_mutex_);
    end_.reset();
  }

 private:
  struct EndNotice {
    std::string why;
    bool reported = false;
    bool announced = false;
  };

  std::mutex session_mutex_;
  std::optional<Session> session_;
  std::mutex pending_mutex_;
  std::optional<send::PendingSend> pending_;
  std::mutex stick_mutex_;
  bool stick_present_ = false;
  std::mutex derived_mutex_;
  std::map<std::string, std::vector<AccountAddresses>, std::less<>> derived_;
  std::mutex end_mutex_;
  std::optional<EndNotice> end_;
};

}  // namespace tollvane::wallet
