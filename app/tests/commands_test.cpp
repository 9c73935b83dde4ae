/*
 * Checks the command table against a separately written contract: names and their order, threads,
 * argument kinds and decoding errors, and then the behaviour of a few commands. The contract's
 * rows drive the broad tests, which build valid arguments from each row and swap in edge or wrong
 * values chosen by type. Tests of decoding alone go through prepare, while tests of results go
 * through call and wait for the reply. The fixture gives each test a new table, pool and temporary
 * home, so settings written by one test do not reach the next.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_wallet_env.hpp"

namespace {

using tollvane::Json;
using tollvane::app::CommandTable;
using tollvane::app::Reply;
using tollvane::app::Runs;
using tollvane::app::WorkerPool;

// secret takes the same values as string but must be declared apart from it; token differs from
// string in that it may also be null or left out.
enum class Type { string, secret, boolean, u32, u64, token };

struct Arg {
  std::string key;
  Type type;
};

// The order of args counts: it is compared with the declared order, and decoding reports the first
// faulty argument in that order.
struct Signature {
  std::string command;
  Runs runs;
  std::vector<Arg> args;
};

// The command contract, written out independently of the table under test.
const std::vector<Signature>& signatures() {
  // Rows must stand in the table's own order, because the names are compared as whole lists. A new
  // command needs its row here at the same position.
  static const std::vector<Signature> table = {
      {"get_status", Runs::directly, {}},
      {"get_networks", Runs::directly, {}},
      {"list_volumes", Runs::directly, {}},
      {"generate_phrase", Runs::directly, {{"words", Type::u64}}},
      {"create_wallet",
       Runs::worker,
       {{"phrase", Type::secret},
        {"password", Type::secret},
        {"mount", Type::string},
        {"recover", Type::boolean}}},
      {"import_vault", Runs::directly, {{"json", Type::string}}},
      {"unlock", Runs::worker, {{"password", Type::secret}}},
      {"lock", Runs::directly, {}},
      {"add_account", Runs::directly, {{"name", Type::string}}},
      {"rename_account", Runs::directly, {{"index", Type::u32}, {"name", Type::string}}},
      {"get_balances", Runs::worker, {{"network", Type::string}, {"account", Type::u32}}},
      {"add_token", Runs::worker, {{"network", Type::string}, {"address", Type::string}}},
      {"remove_token", Runs::worker, {{"network", Type::string}, {"address", Type::string}}},
      {"prepare_send",
       Runs::worker,
       {{"network", Type::string},
        {"account", Type::u32},
        {"to", Type::string},
        {"amount", Type::string},
        {"token", Type::token}}},
      {"confirm_send", Runs::worker, {{"id", Type::u64}}},
      {"cancel_send", Runs::directly, {}},
      {"get_activity", Runs::worker, {{"network", Type::string}, {"account", Type::u32}}},
      {"prepare_speed_up", Runs::worker, {{"network", Type::string}, {"hash", Type::string}}},
      {"prepare_cancel", Runs::worker, {{"network", Type::string}, {"hash", Type::string}}},
      {"rebroadcast", Runs::worker, {{"network", Type::string}, {"hash", Type::string}}},
      {"max_sendable",
       Runs::worker,
       {{"network", Type::string}, {"account", Type::u32}, {"token", Type::token}}},
      {"open_explorer", Runs::directly, {{"network", Type::string}, {"hash", Type::string}}},
      {"get_settings", Runs::directly, {}},
      {"set_auto_lock", Runs::directly, {{"minutes", Type::u32}}},
      {"get_portfolio", Runs::worker, {{"account", Type::u32}}},
  };
  return table;
}

// Gives a value that decodes, not one that makes sense to the command: "text" is no real network
// or mount. 12 fits both integer widths.
Json valid_value(Type type) {
  switch (type) {
    case Type::string:
    case Type::secret:
    case Type::token:
      return "text";
    case Type::boolean:
      return true;
    case Type::u32:
    case Type::u64:
      return 12;
  }
  return nullptr;
}

// Values of the right JSON kind that still fit the argument, at the edges.
std::vector<Json> edge_values(Type type) {
  switch (type) {
    case Type::u32:
      // 4294967295 is the largest 32-bit value. "-0" carries a sign, but its value is zero, so it
      // must be accepted.
      return {0, 4294967295u, Json::parse("-0")};
    case Type::u64:
      return {0, 18446744073709551615ull};
    case Type::token:
      return {nullptr, "", "0xabc"};
    case Type::boolean:
      return {false};
    default:
      return {"", "ünïcödé"};
  }
}

// Lists values that decoding must refuse rather than convert. The text "12" is not a number, and
// 1e3 and 12.0 are whole in value but parse as floating point, so they do not count as integers.
std::vector<Json> wrong_values(Type type) {
  const std::vector<Json> not_numbers = {"12", true, nullptr, Json::array({1}), Json::object()};
  switch (type) {
    case Type::u32: {
      auto v = not_numbers;
      // 4294967296 is one past the 32-bit maximum, so it must be refused rather than wrap round to
      // 0.
      v.insert(v.end(), {-1, 12.5, Json::parse("1e3"), Json::parse("12.0"), 4294967296ull});
      return v;
    }
    case Type::u64: {
      auto v = not_numbers;
      // 18446744073709551616 is one past the 64-bit maximum. No standard C++ integer type has to
      // hold it, so it is given as JSON text.
      v.insert(v.end(), {-1, 12.5, Json::parse("1e3"), Json::parse("18446744073709551616")});
      return v;
    }
    case Type::boolean:
      return {"true", 1, 0, nullptr};
    case Type::token:
      // null is absent here because a token argument accepts it.
      return {5, false, Json::array(), Json::object()};
    default:
      return {5, true, nullptr, Json::array({"a"}), Json::object({{"a", "b"}})};
  }
}

// The wording is part of the contract: it must equal both the table's own description of the kind
// and the end of the decoding error.
std::string type_text(Type type) {
  switch (type) {
    case Type::string:
    case Type::secret:
      return "a string";
    case Type::boolean:
      return "a boolean";
    case Type::u32:
      return "an unsigned 32-bit integer";
    case Type::u64:
      return "an unsigned 64-bit integer";
    case Type::token:
      return "a string or null";
  }
  return "";
}

Json valid_args(const Signature& sig) {
  Json args = Json::object();
  for (const auto& a : sig.args) args[a.key] = valid_value(a.type);
  return args;
}

class CommandTableTest : public ::testing::Test {
 protected:
  // Returns "" when decoding succeeds and the message otherwise. args is taken by value because
  // prepare wipes secrets in the object it is given, and callers go on using theirs.
  std::string decode_error(const std::string& command, Json args) {
    auto prepared = table_.prepare(command, args);
    return prepared ? "" : prepared.error().message();
  }

  // Blocks until the reply arrives, so direct and worker commands can be tested alike. A command
  // that never replied would hang the test here.
  Reply call(const std::string& command, Json args) {
    std::promise<Reply> promise;
    auto future = promise.get_future();
    table_.call(command, args, [&promise](Reply r) { promise.set_value(std::move(r)); });
    return future.get();
  }

  // Commands that write (set_auto_lock) stay out of the real data directory.
  tollvane::testing_support::TempDir tmp_;
  // Members are built in this order and destroyed in reverse. The variable needs the path of tmp_,
  // and it is set before the wallet state and the table exist; the table goes away before the pool
  // it uses.
  tollvane::testing_support::ScopedEnv home_{"KEELBOX_HOME", (tmp_.path() / "home").string()};
  std::shared_ptr<tollvane::wallet::Inner> inner_ = std::make_shared<tollvane::wallet::Inner>();
  WorkerPool pool_;
  CommandTable table_{inner_, pool_};
};

TEST_F(CommandTableTest, HasExactlyTheContractCommandsWithTheirThreads) {
  std::vector<std::string> names;
  for (auto n : CommandTable::names()) names.emplace_back(n);
  std::vector<std::string> expected;
  for (const auto& sig : signatures()) {
    expected.push_back(sig.command);
    EXPECT_EQ(CommandTable::runs_of(sig.command), sig.runs) << sig.command;
  }
  EXPECT_EQ(names, expected);
  // Lookup is by exact name, so another spelling of get_status finds nothing.
  EXPECT_EQ(CommandTable::runs_of("getStatus"), std::nullopt);
}

// The declarations drive the CLI's help and its refusal of secrets on the
// command line, so a secret declared as a plain string would leak there.
TEST_F(CommandTableTest, DeclaresEachArgumentWithItsKind) {
  for (const auto& sig : signatures()) {
    const auto* command = CommandTable::declaration_of(sig.command);
    // The pointer is dereferenced just below, so a missing declaration has to end the test.
    ASSERT_NE(command, nullptr) << sig.command;
    std::vector<std::pair<std::string, std::string>> declared, expected;
    for (const auto& a : command->args) {
      const bool secret = a.kind == tollvane::app::ArgKind::secret;
      // Both string kinds are described as "a string", so the suffix is what tells them apart:
      // password must come out as "a string (secret)".
      declared.emplace_back(
          a.key, std::string(tollvane::app::describe(a.kind)) + (secret ? " (secret)" : ""));
    }
    for (const auto& a : sig.args) {
      expected.emplace_back(a.key, type_text(a.type) + (a.type == Type::secret ? " (secret)" : ""));
    }
    EXPECT_EQ(declared, expected) << sig.command;
  }
  EXPECT_EQ(CommandTable::declaration_of("getStatus"), nullptr);
}

// Each check starts from arguments known to decode and changes one thing, so a failure points at
// that change.
TEST_F(CommandTableTest, DecodingFollowsEachCommandsSignature) {
  for (const auto& sig : signatures()) {
    SCOPED_TRACE(sig.command);
    const Json base = valid_args(sig);
    EXPECT_EQ(decode_error(sig.command, base), "");

    // Unknown keys are ignored, whatever their value and however close their name is to a real
    // one.
    Json extra = base;
    extra["unexpected"] = Json::array({1, 2});
    extra["words_"] = -1;
    EXPECT_EQ(decode_error(sig.command, extra), "");

    // Json("{}") is a JSON string that happens to contain braces, not an object. Commands without
    // arguments must refuse these values too.
    for (const Json& bad : {Json(nullptr), Json::array(), Json("{}"), Json(3)}) {
      EXPECT_EQ(decode_error(sig.command, bad), sig.command + ": arguments must be a JSON object");
    }

    for (const auto& arg : sig.args) {
      SCOPED_TRACE(arg.key);
      Json missing = base;
      missing.erase(arg.key);
      // Only a token may be left out. Without "amount", for example, prepare_send must answer:
      // prepare_send: missing argument "amount".
      EXPECT_EQ(
          decode_error(sig.command, missing),
          arg.type == Type::token ? "" : sig.command + ": missing argument \"" + arg.key + "\"");
      for (const Json& value : edge_values(arg.type)) {
        Json args = base;
        args[arg.key] = value;
        EXPECT_EQ(decode_error(sig.command, args), "") << value.dump();
      }
      for (const Json& value : wrong_values(arg.type)) {
        Json args = base;
        args[arg.key] = value;
        EXPECT_EQ(decode_error(sig.command, args),
                  sig.command + ": argument \"" + arg.key + "\" must be " + type_text(arg.type))
            << value.dump();
      }
    }
  }
}

TEST_F(CommandTableTest, FirstFaultyArgumentInOrderIsNamed) {
  // Both arguments are missing, and index is declared before name. In the second call network and
  // account are both wrong and the rest are missing, yet only network is reported.
  EXPECT_EQ(decode_error("rename_account", Json::object()),
            "rename_account: missing argument \"index\"");
  EXPECT_EQ(decode_error("prepare_send", {{"network", 1}, {"account", -1}}),
            "prepare_send: argument \"network\" must be a string");
}

TEST_F(CommandTableTest, UnknownCommandIsRefusedByName) {
  // Near misses in case or trailing space count as unknown. prepare and call must give the same
  // message, and call must still deliver it through the reply.
  for (const char* name : {"", "GET_STATUS", "get_status ", "shutdown"}) {
    Json args = Json::object();
    EXPECT_EQ(decode_error(name, args), "unknown command \"" + std::string(name) + "\"");
    auto reply = call(name, args);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "unknown command \"" + std::string(name) + "\"");
  }
}

TEST_F(CommandTableTest, SecretsInTheArgumentsAreWipedOnEveryPath) {
  struct Case {
    const char* command;
    Json args;
  };
  // The first two cases decode fully; the third fails on the type of the first argument and the
  // fourth on its absence, with a password still waiting behind it.
  const Case cases[] = {
      {"unlock", {{"password", "hunter2"}}},
      {"create_wallet",
       {{"phrase", "abandon"}, {"password", "hunter2"}, {"mount", "/m"}, {"recover", true}}},
      // Decoding stops at "phrase"; the password must not survive in the request.
      {"create_wallet",
       {{"phrase", 5}, {"password", "hunter2"}, {"mount", "/m"}, {"recover", true}}},
      {"create_wallet", {{"password", "hunter2"}}},
  };
  // Each case is copied because prepare changes the arguments in place. It is called directly,
  // since decode_error would wipe only its own copy and hide the result.
  for (auto c : cases) {
    (void)table_.prepare(c.command, c.args);
    for (const char* key : {"password", "phrase"}) {
      // Skips a phrase that is missing or is the number 5; there is no text to wipe in either
      // case.
      if (c.args.contains(key) && c.args[key].is_string()) {
        EXPECT_EQ(c.args[key], "") << c.command << " " << key;
      }
    }
  }
}

TEST_F(CommandTableTest, GeneratePhraseChecksDecodingBeforeItsOwnRule) {
  struct Case {
    Json words;
    std::string error;
  };
  // -1 and 12.5 never become a word count, so the decoder answers. 15 and 0 are valid 64-bit
  // integers, so they pass decoding and meet the command's own rule.
  const Case cases[] = {
      {-1, "generate_phrase: argument \"words\" must be an unsigned 64-bit integer"},
      {12.5, "generate_phrase: argument \"words\" must be an unsigned 64-bit integer"},
      {15, "word count must be 12 or 24"},
      {0, "word count must be 12 or 24"},
  };
  for (const auto& c : cases) {
    auto reply = call("generate_phrase", {{"words", c.words}});
    ASSERT_FALSE(reply) << c.words.dump();
    EXPECT_EQ(reply.error().message(), c.error);
  }
  for (int words : {12, 24}) {
    auto reply = call("generate_phrase", {{"words", words}});
    ASSERT_TRUE(reply) << reply.error().message();
    ASSERT_TRUE(reply->is_string());
    const auto text = reply->get<std::string>();
    // Words are joined by single spaces, so 12 words give 11 spaces and 24 give 23.
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), words - 1);
  }
}

TEST_F(CommandTableTest, CancelSendReturnsNullWithNothingPending) {
  // Cancelling nothing is a success with a null result, and doing it again changes nothing.
  for (int i = 0; i < 2; ++i) {
    auto reply = call("cancel_send", Json::object());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->is_null());
  }
}

TEST_F(CommandTableTest, AutoLockIsReadBackAndBounded) {
  // On failure this records the error and returns "", so the comparison fails as well and no value
  // is read from a failed reply. ASSERT cannot be used in a lambda that returns a value.
  auto minutes = [](const Reply& reply) {
    EXPECT_TRUE(reply) << reply.error().message();
    return reply ? reply->dump() : "";
  };
  // With a new home directory nothing has been saved, so these are the defaults.
  EXPECT_EQ(minutes(call("get_settings", Json::object())),
            R"({"auto_lock_minutes":15,"tokens":[]})");
  // 0 and 1440 are the two ends of the accepted range. 5 comes last so that the check after the
  // refusal has a value to find that differs from the default of 15. Setting must reply with the
  // full settings, the same text that reading gives.
  for (int value : {0, 1440, 5}) {
    const std::string expected =
        R"({"auto_lock_minutes":)" + std::to_string(value) + R"(,"tokens":[]})";
    EXPECT_EQ(minutes(call("set_auto_lock", {{"minutes", value}})), expected);
    EXPECT_EQ(minutes(call("get_settings", Json::object())), expected);
  }
  auto refused = call("set_auto_lock", {{"minutes", 1441}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "minutes must be at most 1440 (24 hours); 0 turns the idle lock off");
  // The refused 1441 must leave the earlier 5 in place.
  EXPECT_EQ(minutes(call("get_settings", Json::object())),
            R"({"auto_lock_minutes":5,"tokens":[]})");
}

// Only the thread of the reply is checked; the reply itself is ignored, because the filler
// arguments may well make a command fail.
TEST_F(CommandTableTest, DirectCommandsReplyOnTheCallingThreadWorkerCommandsOnThePool) {
  for (const auto& sig : signatures()) {
    Json args = valid_args(sig);
    std::promise<std::thread::id> replied_on;
    table_.call(sig.command, args,
                [&replied_on](Reply) { replied_on.set_value(std::this_thread::get_id()); });
    // Waiting here finishes one command before the next starts, and keeps the promise alive until
    // its callback has set it.
    const bool on_caller = replied_on.get_future().get() == std::this_thread::get_id();
    EXPECT_EQ(on_caller, sig.runs == Runs::directly) << sig.command;
  }
}

}  // namespace
