/*
 * Maps the text ids of the known programs to address bytes through a table decoded once.
 */
#include "solana/programs.hpp"

#include <cstdlib>
#include <map>
#include <string>

namespace tollvane::solana {

const keys::SolAddress& program_key(std::string_view id) {
  // Filled on the first call and never changed afterwards, so the references handed out stay
  // valid.
  static const auto keys = [] {
    // std::less<> lets a string_view be looked up without building a string.
    std::map<std::string, keys::SolAddress, std::less<>> decoded;
    for (auto text : {kSystemProgram, kTokenProgram, kToken2022Program, kAssociatedTokenProgram}) {
      decoded.emplace(std::string(text), keys::parse_sol_address(text).value());
    }
    return decoded;
  }();
  const auto found = keys.find(id);
  if (found == keys.end()) std::abort();  // only the constants above are ever asked for
  return found->second;
}

}  // namespace tollvane::solana
