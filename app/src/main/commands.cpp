#include "commands.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "base/secure.hpp"
#include "keys/bip39.hpp"
#include "networks/network.hpp"
#include "portfolio/add_token.hpp"
#include "portfolio/balances.hpp"
#include "send/confirm.hpp"
#include "send/review.hpp"
#include "stick/volumes.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/wallet_status.hpp"

namespace tollvane::app {

namespace {

using wallet::Inner;
using InnerPtr = std::shared_ptr<Inner>;

// Reads the arguments of one call in order and keeps the first failure, so a
// decoder reads every key it needs and checks once at the end.
class Args {
 public:
  Args(std::string_view command, Json& args) : command_(command), args_(args) {}

  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] Error error() const { return *error_; }

  std::string string(std::string_view key) {
    Json* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_string()) {
      wrong(key, "a string");
      return {};
    }
    return v->get<std::string>();
  }

  // Copies the string into a secure buffer and wipes the JSON's copy.
  SecureString secret(std::string_view key) {
    Json* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_string()) {
      wrong(key, "a string");
      return {};
    }
    auto& text = v->get_ref<std::string&>();
    SecureString out(text);
    secure_wipe(text.data(), text.size());
    text.clear();
    return out;
  }

  bool boolean(std::string_view key) {
    Json* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) {
      wrong(key, "a boolean");
      return false;
    }
    return v->get<bool>();
  }

  std::uint64_t u64(std::string_view key) {
    return unsigned_of(key, std::numeric_limits<std::uint64_t>::max(), "64");
  }

  std::uint32_t u32(std::string_view key) {
    return static_cast<std::uint32_t>(
        unsigned_of(key, std::numeric_limits<std::uint32_t>::max(), "32"));
  }

  // Absent and null both mean "none".
  std::optional<std::string> optional_string(std::string_view key) {
    if (failed() || !args_.is_object()) return std::nullopt;
    auto it = args_.find(std::string(key));
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      wrong(key, "a string or null");
      return std::nullopt;
    }
    return it->get<std::string>();
  }

 private:
  Json* find(std::string_view key) {
    if (failed()) return nullptr;
    auto it = args_.find(std::string(key));
    if (it == args_.end()) {
      error_ = Error(std::string(command_) + ": missing argument \"" + std::string(key) + "\"");
      return nullptr;
    }
    return &*it;
  }

  void wrong(std::string_view key, std::string_view type) {
    error_ = Error(std::string(command_) + ": argument \"" + std::string(key) + "\" must be " +
                   std::string(type));
  }

  // A JSON number holding a non-negative integer no larger than `max`; a
  // number written with a fraction or an exponent is refused whatever its value.
  std::uint64_t unsigned_of(std::string_view key, std::uint64_t max, std::string_view bits) {
    Json* v = find(key);
    if (v == nullptr) return 0;
    std::optional<std::uint64_t> n;
    if (v->is_number_unsigned()) {
      n = v->get<std::uint64_t>();
    } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      n = static_cast<std::uint64_t>(v->get<std::int64_t>());  // "-0"
    }
    if (!n || *n > max) {
      wrong(key, "an unsigned " + std::string(bits) + "-bit integer");
      return 0;
    }
    return *n;
  }

  std::string_view command_;
  Json& args_;
  std::optional<Error> error_;
};

constexpr std::array<std::string_view, 2> kSecretKeys{"password", "phrase"};

// Wipes the password and phrase strings in the arguments on every path out of
// decoding, including those that fail before reaching them.
class WipeSecrets {
 public:
  explicit WipeSecrets(Json& args) : args_(args) {}
  WipeSecrets(const WipeSecrets&) = delete;
  WipeSecrets& operator=(const WipeSecrets&) = delete;
  ~WipeSecrets() {
    if (!args_.is_object()) return;
    for (auto key : kSecretKeys) {
      auto it = args_.find(std::string(key));
      if (it == args_.end() || !it->is_string()) continue;
      auto& text = it->get_ref<std::string&>();
      secure_wipe(text.data(), text.size());
      text.clear();
    }
  }

 private:
  Json& args_;
};

Reply status_reply(Result<wallet::WalletStatus> status) {
  if (!status) return fail(std::move(status).error());
  return wallet::to_json(*status);
}

using Decode = Result<Job> (*)(Args&, const InnerPtr&);

Result<Job> decode_get_status(Args&, const InnerPtr& inner) {
  return Job([inner] { return Reply(wallet::to_json(wallet::get_status(*inner))); });
}

Result<Job> decode_get_networks(Args&, const InnerPtr&) {
  return Job([] { return Reply(networks::networks_json()); });
}

Result<Job> decode_list_volumes(Args&, const InnerPtr&) {
  return Job([] { return Reply(stick::list_volumes()); });
}

Result<Job> decode_generate_phrase(Args& a, const InnerPtr&) {
  const auto words = a.u64("words");
  if (a.failed()) return fail(a.error());
  return Job([words]() -> Reply {
    auto phrase = keys::generate_phrase(words);
    if (!phrase) return fail(std::move(phrase).error());
    return Json(std::string(phrase->view()));
  });
}

Result<Job> decode_create_wallet(Args& a, const InnerPtr& inner) {
  auto phrase = a.secret("phrase");
  auto password = a.secret("password");
  auto mount = a.string("mount");
  const auto recover = a.boolean("recover");
  if (a.failed()) return fail(a.error());
  return Job([inner, phrase = std::move(phrase), password = std::move(password),
              mount = std::move(mount), recover]() mutable {
    return status_reply(
        wallet::create_wallet(*inner, std::move(phrase), std::move(password), mount, recover));
  });
}

Result<Job> decode_import_vault(Args& a, const InnerPtr& inner) {
  auto json = a.string("json");
  if (a.failed()) return fail(a.error());
  return Job(
      [inner, json = std::move(json)] { return status_reply(wallet::import_vault(*inner, json)); });
}

Result<Job> decode_unlock(Args& a, const InnerPtr& inner) {
  auto password = a.secret("password");
  if (a.failed()) return fail(a.error());
  return Job([inner, password = std::move(password)]() mutable {
    return status_reply(wallet::unlock(*inner, std::move(password)));
  });
}

Result<Job> decode_lock(Args&, const InnerPtr& inner) {
  return Job([inner] { return Reply(wallet::to_json(wallet::lock(*inner))); });
}

Result<Job> decode_add_account(Args& a, const InnerPtr& inner) {
  auto name = a.string("name");
  if (a.failed()) return fail(a.error());
  return Job(
      [inner, name = std::move(name)] { return status_reply(wallet::add_account(*inner, name)); });
}

Result<Job> decode_rename_account(Args& a, const InnerPtr& inner) {
  const auto index = a.u32("index");
  auto name = a.string("name");
  if (a.failed()) return fail(a.error());
  return Job([inner, index, name = std::move(name)] {
    return status_reply(wallet::rename_account(*inner, index, name));
  });
}

Result<Job> decode_get_balances(Args& a, const InnerPtr&) {
  auto network = a.string("network");
  const auto account = a.u32("account");
  if (a.failed()) return fail(a.error());
  return Job([network = std::move(network), account] {
    return Reply(portfolio::get_balances(network, account));
  });
}

Result<Job> decode_add_token(Args& a, const InnerPtr&) {
  auto network = a.string("network");
  auto address = a.string("address");
  if (a.failed()) return fail(a.error());
  return Job([network = std::move(network), address = std::move(address)]() -> Reply {
    auto entry = portfolio::add_token(network, address);
    if (!entry) return fail(std::move(entry).error());
    return portfolio::to_json(*entry);
  });
}

Result<Job> decode_prepare_send(Args& a, const InnerPtr& inner) {
  send::SendRequest request{
      .network = a.string("network"),
      .account = a.u32("account"),
      .to = a.string("to"),
      .amount = a.string("amount"),
      .token = a.optional_string("token"),
  };
  if (a.failed()) return fail(a.error());
  return Job(
      [inner, request = std::move(request)] { return Reply(send::prepare_send(*inner, request)); });
}

Result<Job> decode_confirm_send(Args& a, const InnerPtr& inner) {
  const auto id = a.u64("id");
  if (a.failed()) return fail(a.error());
  return Job([inner, id]() -> Reply {
    auto sent = send::confirm_send(*inner, id);
    if (!sent) return fail(std::move(sent).error());
    return Json{{"hash", sent->hash}, {"explorer_url", sent->explorer_url}};
  });
}

Result<Job> decode_cancel_send(Args&, const InnerPtr& inner) {
  return Job([inner] {
    wallet::cancel_send(*inner);
    return Reply(Json(nullptr));
  });
}

struct Entry {
  std::string_view name;
  Runs runs;
  Decode decode;
};

constexpr std::array kTable{
    Entry{"get_status", Runs::directly, decode_get_status},
    Entry{"get_networks", Runs::directly, decode_get_networks},
    Entry{"list_volumes", Runs::directly, decode_list_volumes},
    Entry{"generate_phrase", Runs::directly, decode_generate_phrase},
    Entry{"create_wallet", Runs::worker, decode_create_wallet},
    Entry{"import_vault", Runs::directly, decode_import_vault},
    Entry{"unlock", Runs::worker, decode_unlock},
    Entry{"lock", Runs::directly, decode_lock},
    Entry{"add_account", Runs::directly, decode_add_account},
    Entry{"rename_account", Runs::directly, decode_rename_account},
    Entry{"get_balances", Runs::worker, decode_get_balances},
    Entry{"add_token", Runs::worker, decode_add_token},
    Entry{"prepare_send", Runs::worker, decode_prepare_send},
    Entry{"confirm_send", Runs::worker, decode_confirm_send},
    Entry{"cancel_send", Runs::directly, decode_cancel_send},
};

constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}();

const Entry* find_entry(std::string_view name) {
  for (const auto& e : kTable) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace

CommandTable::CommandTable(std::shared_ptr<wallet::Inner> inner, WorkerPool& pool)
    : inner_(std::move(inner)), pool_(pool) {}

std::span<const std::string_view> CommandTable::names() {
  return kNames;
}

std::optional<Runs> CommandTable::runs_of(std::string_view name) {
  const Entry* e = find_entry(name);
  if (e == nullptr) return std::nullopt;
  return e->runs;
}

Result<PreparedCall> CommandTable::prepare(std::string_view name, Json& args) const {
  const Entry* e = find_entry(name);
  if (e == nullptr) return fail("unknown command \"" + std::string(name) + "\"");
  WipeSecrets wipe(args);
  if (!args.is_object()) return fail(std::string(name) + ": arguments must be a JSON object");
  Args decoder(name, args);
  auto job = e->decode(decoder, inner_);
  if (!job) return fail(std::move(job).error());
  return PreparedCall{e->runs, std::move(*job)};
}

void CommandTable::call(std::string_view name, Json& args, ReplyFn done) {
  auto prepared = prepare(name, args);
  if (!prepared) return done(fail(std::move(prepared).error()));
  if (prepared->runs == Runs::worker) return pool_.run(std::move(prepared->job), std::move(done));
  Reply reply = fail(std::string(name) + ": command failed");
  try {
    reply = prepared->job();
  } catch (const std::exception& e) {
    reply = fail(Error(e.what()).context(std::string(name) + ": command failed"));
  }
  prepared->job = nullptr;
  done(std::move(reply));
}

}  // namespace tollvane::app
