# Turns the 2048-line word list into a constexpr table.
file(STRINGS ${IN} words)
list(LENGTH words count)
if(NOT count EQUAL 2048)
  message(FATAL_ERROR "word list has ${count} lines, expected 2048")
endif()
set(body "")
foreach(w IN LISTS words)
  string(APPEND body "    \"${w}\",\n")
endforeach()
file(WRITE ${OUT} "// Generated from data/bip39-english.txt; do not edit.
#include \"keys/bip39_wordlist.hpp\"

namespace tollvane::keys {

const std::array<std::string_view, 2048> kBip39English = {
${body}};

}  // namespace tollvane::keys
")
