/*
 * Turns a command name and a JSON argument object into a call on the wallet, portfolio, activity
 * or send code, and the result into a JSON reply. A constant table pairs each command's
 * declaration with a bind function. prepare finds the entry, checks the arguments against the
 * declaration and lets the bind function pack the decoded values into a job; call then runs that
 * job on the calling thread or hands it to the worker pool. The order matters: Args reads without
 * checking again, so check_args must have passed, and the wipe guard has to exist before either of
 * them.
 */
#include "commands.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "activity/activity.hpp"
#include "base/secure.hpp"
#include "keys/bip39.hpp"
#include "networks/network.hpp"
#include "portfolio/all_networks.hpp"
#include "portfolio/balances.hpp"
#include "portfolio/custom_tokens.hpp"
#include "portfolio/settings.hpp"
#include "replies.hpp"
#include "send/max_sendable.hpp"
#include "send/rebroadcast.hpp"
#include "stick/volumes.hpp"
#include "wallet/lifecycle.hpp"
#include "wallet/send_steps.hpp"
#include "wallet/wallet_status.hpp"

namespace tollvane::app {

namespace {

using wallet::Inner;
using InnerPtr = std::shared_ptr<Inner>;

// The arguments of one call, already checked against the command's
// declaration: every declared key is present (optional strings may be absent
// or null) and holds its kind, so reading one cannot fail.
class Args {
 public:
  // Keeps references to the declaration and the request, so it must not outlive them. prepare uses
  // it for one bind call; the jobs capture decoded values, not the Args object.
  Args(std::span<const ArgDeclaration> declared, Json& args) : declared_(declared), args_(args) {}

  std::string string(std::string_view key) { return at(key, ArgKind::string).get<std::string>(); }

  // Copies the string into a secure buffer and wipes the request's copy.
  SecureString secret(std::string_view key) {
    // get_ref yields the string inside the request itself, so the wipe below overwrites the
    // original bytes and not a copy.
    auto& text = at(key, ArgKind::secret).get_ref<std::string&>();
    SecureString out(text);
    secure_wipe(text.data(), text.size());
    // Comes last because the wipe needs the old size. The key stays in the request with an empty
    // string, so each secret can be read only once.
    text.clear();
    return out;
  }

  bool boolean(std::string_view key) { return at(key, ArgKind::boolean).get<bool>(); }

  std::uint64_t u64(std::string_view key) { return unsigned_of(at(key, ArgKind::u64)); }

  std::uint32_t u32(std::string_view key) {
    // Loses nothing, since check_args has refused anything above 4294967295.
    return static_cast<std::uint32_t>(unsigned_of(at(key, ArgKind::u32)));
  }

  std::optional<std::string> optional_string(std::string_view key) {
    assert(is_declared(key, ArgKind::optional_string));
    // Looks the key up itself because at expects it to exist. Absent and null both become nullopt,
    // while "" stays a present, empty string.
    auto it = args_.find(std::string(key));
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  }

 private:
  bool is_declared(std::string_view key, ArgKind kind) const {
    return std::ranges::any_of(
        declared_, [&](const ArgDeclaration& a) { return a.key == key && a.kind == kind; });
  }

  Json& at(std::string_view key, ArgKind kind) {
    // Catches a bind function that asks for a key or kind its declaration lacks. Under NDEBUG the
    // assert vanishes, and the cast below keeps kind from counting as unused.
    assert(is_declared(key, kind));
    (void)kind;
    return args_.find(std::string(key)).value();
  }

  static std::uint64_t unsigned_of(const Json& v) {
    return v.is_number_unsigned() ? v.get<std::uint64_t>()
                                  : static_cast<std::uint64_t>(v.get<std::int64_t>());
  }

  std::span<const ArgDeclaration> declared_;
  Json& args_;
};

// A JSON number holding a non-negative integer no larger than `max`; a number
// written with a fraction or an exponent is refused whatever its value.
bool holds_unsigned(const Json& v, std::uint64_t max) {
  // Stays empty for negative numbers and non-integers. For u32, 4294967295 passes and 4294967296
  // fails against max. An integer too large for 64 bits is parsed as floating point, so u64
  // refuses it as well.
  std::optional<std::uint64_t> n;
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    n = static_cast<std::uint64_t>(v.get<std::int64_t>());  // "-0"
  }
  return n && *n <= max;
}

bool holds(const Json& v, ArgKind kind) {
  switch (kind) {
    case ArgKind::string:
    case ArgKind::secret:
      return v.is_string();
    case ArgKind::boolean:
      return v.is_boolean();
    case ArgKind::u32:
      return holds_unsigned(v, std::numeric_limits<std::uint32_t>::max());
    case ArgKind::u64:
      return holds_unsigned(v, std::numeric_limits<std::uint64_t>::max());
    case ArgKind::optional_string:
      return v.is_null() || v.is_string();
  }
  return false;
}

// Checks the declared arguments in order and reports the first that is
// missing or of the wrong kind.
Result<void> check_args(std::string_view command, std::span<const ArgDeclaration> declared,
                        const Json& args) {
  // Follows the declaration, not the request, so undeclared keys are ignored. For get_balances, {}
  // reports "network" as missing because it is declared first; with a network and account -1, the
  // error says "account" must be an unsigned 32-bit integer.
  for (const auto& arg : declared) {
    auto it = args.find(std::string(arg.key));
    if (it == args.end()) {
      if (arg.kind == ArgKind::optional_string) continue;
      return fail(std::string(command) + ": missing argument \"" + std::string(arg.key) + "\"");
    }
    if (!holds(*it, arg.kind)) {
      return fail(std::string(command) + ": argument \"" + std::string(arg.key) + "\" must be " +
                  std::string(describe(arg.kind)));
    }
  }
  return {};
}

Reply status_of(Result<wallet::WalletStatus> status) {
  if (!status) return fail(std::move(status).error());
  return status_reply(*status);
}

// What handlers may bind besides their arguments.
struct Context {
  // References are enough while binding, but a worker job can run after prepare has returned. Bind
  // functions therefore copy what they need into the job's captures, and the copied shared_ptr
  // keeps Inner alive.
  const InnerPtr& inner;
  const OpenUri& open_uri;
};

using Bind = Job (*)(Args&, const Context&);

// Shows the pattern of the bind functions: arguments are decoded here, on the thread that called
// prepare, and the returned closure does the work later.
Job bind_get_status(Args&, const Context& c) {
  return [inner = c.inner] { return status_of(wallet::get_status(*inner)); };
}

Job bind_get_networks(Args&, const Context&) {
  return [] { return Reply(networks_reply(networks::all_networks())); };
}

Job bind_list_volumes(Args&, const Context&) {
  return []() -> Reply {
    auto volumes = stick::list_volumes();
    if (!volumes) return fail(std::move(volumes).error());
    return volumes_reply(*volumes);
  };
}

Job bind_generate_phrase(Args& a, const Context&) {
  return [words = a.u64("words")]() -> Reply {
    auto phrase = keys::generate_phrase(words);
    if (!phrase) return fail(std::move(phrase).error());
    return phrase_reply(*phrase);
  };
}

Job bind_create_wallet(Args& a, const Context& c) {
  // The captures take both secrets out of the request at bind time, so its copies are wiped before
  // the job is queued. mutable lets the job move them on, which is why it may run only once.
  return [inner = c.inner, phrase = a.secret("phrase"), password = a.secret("password"),
          mount = a.string("mount"), recover = a.boolean("recover")]() mutable {
    return status_of(
        wallet::create_wallet(*inner, std::move(phrase), std::move(password), mount, recover));
  };
}

Job bind_import_vault(Args& a, const Context& c) {
  // The vault arrives as a JSON string holding text; a nested object would fail the string check.
  return [inner = c.inner, json = a.string("json")] {
    return status_of(wallet::import_vault(*inner, json));
  };
}

Job bind_unlock(Args& a, const Context& c) {
  return [inner = c.inner, password = a.secret("password")]() mutable {
    return status_of(wallet::unlock(*inner, std::move(password)));
  };
}

Job bind_lock(Args&, const Context& c) {
  return [inner = c.inner] { return Reply(status_reply(wallet::lock(*inner))); };
}

Job bind_add_account(Args& a, const Context& c) {
  return [inner = c.inner, name = a.string("name")] {
    return status_of(wallet::add_account(*inner, name));
  };
}

Job bind_rename_account(Args& a, const Context& c) {
  return [inner = c.inner, index = a.u32("index"), name = a.string("name")] {
    return status_of(wallet::rename_account(*inner, index, name));
  };
}

Job bind_get_balances(Args& a, const Context&) {
  return [network = a.string("network"), account = a.u32("account")]() -> Reply {
    auto balances = portfolio::get_balances(network, account);
    if (!balances) return fail(std::move(balances).error());
    return balances_reply(*balances);
  };
}

Job bind_get_portfolio(Args& a, const Context&) {
  return [account = a.u32("account")]() -> Reply {
    auto holdings = portfolio::get_portfolio(account);
    if (!holdings) return fail(std::move(holdings).error());
    return portfolio_reply(*holdings);
  };
}

Job bind_add_token(Args& a, const Context&) {
  return [network = a.string("network"), address = a.string("address")]() -> Reply {
    auto entry = portfolio::add_token(network, address);
    if (!entry) return fail(std::move(entry).error());
    return token_reply(*entry);
  };
}

Job bind_remove_token(Args& a, const Context&) {
  return [network = a.string("network"), address = a.string("address")]() -> Reply {
    auto entry = portfolio::remove_token(network, address);
    if (!entry) return fail(std::move(entry).error());
    return token_reply(*entry);
  };
}

Job bind_prepare_send(Args& a, const Context& c) {
  // The amount is declared as a string, so a JSON number is refused and no amount passes through
  // floating point here. The filled struct is moved into the closure, so the job owns the whole
  // request.
  send::SendRequest request{
      .network = a.string("network"),
      .account = a.u32("account"),
      .to = a.string("to"),
      .amount = a.string("amount"),
      .token = a.optional_string("token"),
  };
  return [inner = c.inner, request = std::move(request)]() -> Reply {
    auto prepared = wallet::prepare_send(*inner, request);
    if (!prepared) return fail(std::move(prepared).error());
    return review_reply(*prepared);
  };
}

Job bind_confirm_send(Args& a, const Context& c) {
  // Takes the id and nothing else, so network, recipient and amount cannot be changed at the
  // confirming step.
  return [inner = c.inner, id = a.u64("id")]() -> Reply {
    auto sent = wallet::confirm_send(*inner, id);
    if (!sent) return fail(std::move(sent).error());
    return sent_reply(*sent);
  };
}

// Speed up and cancel: a review like prepare_send's, confirmed with confirm_send.
template <send::Replacement kind>
Job bind_prepare_replacement(Args& a, const Context& c) {
  // kind is a template argument, not a bind parameter, so each instantiation is a plain function
  // that fits the table's Bind pointer.
  return [inner = c.inner, network = a.string("network"), hash = a.string("hash")]() -> Reply {
    auto prepared = wallet::prepare_replacement(*inner, network, hash, kind);
    if (!prepared) return fail(std::move(prepared).error());
    return review_reply(*prepared);
  };
}

Job bind_cancel_send(Args&, const Context& c) {
  return [inner = c.inner] {
    // Not to be confused with prepare_cancel, which needs a network and a hash and returns a
    // review to confirm.
    wallet::cancel_send(*inner);
    return Reply(nothing_reply());
  };
}

Job bind_get_activity(Args& a, const Context&) {
  return [network = a.string("network"), account = a.u32("account")]() -> Reply {
    auto transfers = activity::account_activity(network, account);
    if (!transfers) return fail(std::move(transfers).error());
    return activity_reply(*transfers);
  };
}

// Needs neither the password nor the stick: the bytes were signed before.
Job bind_rebroadcast(Args& a, const Context&) {
  return [network = a.string("network"), hash = a.string("hash")]() -> Reply {
    auto sent = send::rebroadcast(network, hash);
    if (!sent) return fail(std::move(sent).error());
    return sent_reply(*sent);
  };
}

Job bind_max_sendable(Args& a, const Context&) {
  send::MaxRequest request{
      .network = a.string("network"),
      .account = a.u32("account"),
      .token = a.optional_string("token"),
  };
  return [request = std::move(request)]() -> Reply {
    auto max = send::max_sendable(request);
    if (!max) return fail(std::move(max).error());
    return max_sendable_reply(*max);
  };
}

// The address comes from the registry and a checked id, never from the
// caller's text, and only the desktop opens it.
Job bind_open_explorer(Args& a, const Context& c) {
  return [open_uri = c.open_uri, network_id = a.string("network"),
          hash = a.string("hash")]() -> Reply {
    auto network = networks::find_network(network_id);
    if (!network) return fail(std::move(network).error());
    auto url = networks::checked_explorer_tx_url(*network, hash);
    if (!url) return fail(std::move(url).error());
    // Calling an empty std::function would throw, so it is tested first. The error carries the
    // address, so the caller still gets it.
    if (!open_uri) return fail("this front end cannot open a browser; the page is " + *url);
    if (auto opened = open_uri(*url); !opened) {
      return fail(Error(std::move(opened).error()).context("could not open the browser"));
    }
    return nothing_reply();
  };
}

Job bind_get_settings(Args&, const Context&) {
  return [] {
    return Reply(settings_reply(portfolio::load_auto_lock_minutes(), portfolio::load_settings()));
  };
}

Job bind_set_auto_lock(Args& a, const Context&) {
  return [minutes = a.u32("minutes")]() -> Reply {
    // The reply reports the value returned here, not the one requested, and loads the other
    // settings afresh to match the form of get_settings.
    auto stored = portfolio::set_auto_lock_minutes(minutes);
    if (!stored) return fail(std::move(stored).error());
    return settings_reply(*stored, portfolio::load_settings());
  };
}

using enum ArgKind;

// The table's spans point into these arrays, so they need static storage. Their order is the order
// in which check_args reports problems and the help lists arguments. Each key and kind must match
// what the bind function reads, or the asserts in Args fail.
constexpr ArgDeclaration kGeneratePhraseArgs[] = {{"words", u64}};
constexpr ArgDeclaration kCreateWalletArgs[] = {
    {"phrase", secret}, {"password", secret}, {"mount", string}, {"recover", boolean}};
constexpr ArgDeclaration kImportVaultArgs[] = {{"json", string}};
constexpr ArgDeclaration kUnlockArgs[] = {{"password", secret}};
constexpr ArgDeclaration kAddAccountArgs[] = {{"name", string}};
constexpr ArgDeclaration kRenameAccountArgs[] = {{"index", u32}, {"name", string}};
constexpr ArgDeclaration kGetBalancesArgs[] = {{"network", string}, {"account", u32}};
constexpr ArgDeclaration kTokenArgs[] = {{"network", string}, {"address", string}};
constexpr ArgDeclaration kPrepareSendArgs[] = {{"network", string},
                                               {"account", u32},
                                               {"to", string},
                                               {"amount", string},
                                               {"token", optional_string}};
constexpr ArgDeclaration kConfirmSendArgs[] = {{"id", u64}};
constexpr ArgDeclaration kGetActivityArgs[] = {{"network", string}, {"account", u32}};
// Shared by prepare_speed_up, prepare_cancel, rebroadcast and open_explorer, so a change here
// alters all four.
constexpr ArgDeclaration kTransferArgs[] = {{"network", string}, {"hash", string}};
constexpr ArgDeclaration kMaxSendableArgs[] = {
    {"network", string}, {"account", u32}, {"token", optional_string}};
constexpr ArgDeclaration kSetAutoLockArgs[] = {{"minutes", u32}};
constexpr ArgDeclaration kGetPortfolioArgs[] = {{"account", u32}};

// A command without arguments still needs a JSON object; check_args just has nothing to look for
// in it.
constexpr std::span<const ArgDeclaration> none{};

struct Entry {
  CommandDeclaration declared;
  Bind bind;
};

// The lists of names, declarations and secret keys, and the CLI help, are all derived from these
// entries. A direct command occupies the calling thread until it ends, which in the JSON-lines
// loop holds up the next request. Names have to be unique, since find_entry stops at the first
// match.
constexpr std::array kTable{
    Entry{{"get_status", Runs::directly, none}, bind_get_status},
    Entry{{"get_networks", Runs::directly, none}, bind_get_networks},
    Entry{{"list_volumes", Runs::directly, none}, bind_list_volumes},
    Entry{{"generate_phrase", Runs::directly, kGeneratePhraseArgs}, bind_generate_phrase},
    Entry{{"create_wallet", Runs::worker, kCreateWalletArgs}, bind_create_wallet},
    Entry{{"import_vault", Runs::directly, kImportVaultArgs}, bind_import_vault},
    Entry{{"unlock", Runs::worker, kUnlockArgs}, bind_unlock},
    Entry{{"lock", Runs::directly, none}, bind_lock},
    Entry{{"add_account", Runs::directly, kAddAccountArgs}, bind_add_account},
    Entry{{"rename_account", Runs::directly, kRenameAccountArgs}, bind_rename_account},
    Entry{{"get_balances", Runs::worker, kGetBalancesArgs}, bind_get_balances},
    Entry{{"add_token", Runs::worker, kTokenArgs}, bind_add_token},
    Entry{{"remove_token", Runs::worker, kTokenArgs}, bind_remove_token},
    Entry{{"prepare_send", Runs::worker, kPrepareSendArgs}, bind_prepare_send},
    Entry{{"confirm_send", Runs::worker, kConfirmSendArgs}, bind_confirm_send},
    Entry{{"cancel_send", Runs::directly, none}, bind_cancel_send},
    Entry{{"get_activity", Runs::worker, kGetActivityArgs}, bind_get_activity},
    Entry{{"prepare_speed_up", Runs::worker, kTransferArgs},
          bind_prepare_replacement<send::Replacement::speed_up>},
    Entry{{"prepare_cancel", Runs::worker, kTransferArgs},
          bind_prepare_replacement<send::Replacement::cancel>},
    Entry{{"rebroadcast", Runs::worker, kTransferArgs}, bind_rebroadcast},
    Entry{{"max_sendable", Runs::worker, kMaxSendableArgs}, bind_max_sendable},
    Entry{{"open_explorer", Runs::directly, kTransferArgs}, bind_open_explorer},
    Entry{{"get_settings", Runs::directly, none}, bind_get_settings},
    Entry{{"set_auto_lock", Runs::directly, kSetAutoLockArgs}, bind_set_auto_lock},
    Entry{{"get_portfolio", Runs::worker, kGetPortfolioArgs}, bind_get_portfolio},
};

// Computed at compile time into static storage, so the span that declarations() returns stays
// valid for the whole run. Index i means the same command in kTable, kDeclarations and kNames.
constexpr auto kDeclarations = [] {
  std::array<CommandDeclaration, kTable.size()> declared{};
  for (std::size_t i = 0; i < kTable.size(); ++i) declared[i] = kTable[i].declared;
  return declared;
}();

constexpr auto kNames = [] {
  std::array<std::string_view, kTable.size()> names{};
  for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].declared.name;
  return names;
}();

// Every key any command declares secret. A request is scrubbed of all of them
// whatever its command, so a secret sent to the wrong command is wiped too.
constexpr std::size_t kSecretKeyCount = [] {
  // Counts declarations, not distinct keys: create_wallet's phrase and password plus unlock's
  // password give 3. The repeated key is harmless, as the second pass finds an empty string.
  std::size_t n = 0;
  for (const auto& e : kTable) {
    for (const auto& a : e.declared.args) n += a.kind == secret ? 1 : 0;
  }
  return n;
}();

constexpr auto kSecretKeys = [] {
  std::array<std::string_view, kSecretKeyCount> keys{};
  std::size_t n = 0;
  for (const auto& e : kTable) {
    for (const auto& a : e.declared.args) {
      if (a.kind == secret) keys[n++] = a.key;
    }
  }
  return keys;
}();

// Wipes the secret strings in the arguments on every path out of decoding,
// including those that fail before reaching them.
class WipeSecrets {
 public:
  explicit WipeSecrets(Json& args) : args_(args) {}
  WipeSecrets(const WipeSecrets&) = delete;
  WipeSecrets& operator=(const WipeSecrets&) = delete;
  // Runs as prepare returns, after the bind function has emptied the command's own secrets. What
  // remains to wipe are strings left by a failed check or sent under a secret key this command
  // does not declare.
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

const Entry* find_entry(std::string_view name) {
  for (const auto& e : kTable) {
    if (e.declared.name == name) return &e;
  }
  return nullptr;
}

}  // namespace

// A secret is worded like any string. Each text has to begin with an article and a space, because
// the CLI's kind_text cuts through the first space.
std::string_view describe(ArgKind kind) noexcept {
  switch (kind) {
    case ArgKind::string:
    case ArgKind::secret:
      return "a string";
    case ArgKind::boolean:
      return "a boolean";
    case ArgKind::u32:
      return "an unsigned 32-bit integer";
    case ArgKind::u64:
      return "an unsigned 64-bit integer";
    case ArgKind::optional_string:
      return "a string or null";
  }
  return "";
}

// The pool is held by reference and has to outlive the table, while the wallet state is shared.
// open_uri may be empty.
CommandTable::CommandTable(std::shared_ptr<wallet::Inner> inner, WorkerPool& pool, OpenUri open_uri)
    : inner_(std::move(inner)), pool_(pool), open_uri_(std::move(open_uri)) {}

std::span<const std::string_view> CommandTable::names() {
  return kNames;
}

std::span<const CommandDeclaration> CommandTable::declarations() {
  return kDeclarations;
}

const CommandDeclaration* CommandTable::declaration_of(std::string_view name) {
  const Entry* e = find_entry(name);
  return e == nullptr ? nullptr : &e->declared;
}

std::optional<Runs> CommandTable::runs_of(std::string_view name) {
  const Entry* e = find_entry(name);
  // The JSON-lines loop compares the result with Runs::worker. An unknown name compares unequal,
  // so its immediate error is not counted as an outstanding worker reply.
  if (e == nullptr) return std::nullopt;
  return e->declared.runs;
}

Result<PreparedCall> CommandTable::prepare(std::string_view name, Json& args) const {
  const Entry* e = find_entry(name);
  if (e == nullptr) return fail("unknown command \"" + std::string(name) + "\"");
  // Stands before the checks so that a failed one also wipes the request on its way out.
  WipeSecrets wipe(args);
  if (!args.is_object()) return fail(std::string(name) + ": arguments must be a JSON object");
  if (auto checked = check_args(name, e->declared.args, args); !checked) {
    return fail(std::move(checked).error());
  }
  Args decoded(e->declared.args, args);
  return PreparedCall{e->declared.runs, e->bind(decoded, Context{inner_, open_uri_})};
}

void CommandTable::call(std::string_view name, Json& args, ReplyFn done) {
  auto prepared = prepare(name, args);
  if (!prepared) return done(fail(std::move(prepared).error()));
  // The pool takes over both the job and the callback, so done may run after call has returned.
  if (prepared->runs == Runs::worker) return pool_.run(std::move(prepared->job), std::move(done));
  // Reply needs a value before the try; a normal return and a caught exception both replace it.
  Reply reply = fail(std::string(name) + ": command failed");
  try {
    reply = prepared->job();
  } catch (const std::exception& e) {
    // Turns the exception into an error reply so that done is still called; otherwise run_one
    // would never get a value for its future.
    reply = fail(Error(e.what()).context(std::string(name) + ": command failed"));
  }
  // Destroys the closure, with its captured arguments and its share of the wallet state, before
  // the callback runs.
  prepared->job = nullptr;
  done(std::move(reply));
}

}  // namespace tollvane::app
