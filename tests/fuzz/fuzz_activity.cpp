// Any text either is not an activity file or reads into records that write
// and read back unchanged, with whatever this build does not know kept; and
// what is salvaged of any text writes and reads back unchanged too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "activity/activity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane::activity;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ActivityDocument salvaged = salvage_activity(text);
  auto salvaged_back = parse_activity_document(serialize_activity_document(salvaged));
  if (!salvaged_back || salvaged_back->transfers != salvaged.transfers) std::abort();
  if (auto document = parse_activity_document(text)) {
    auto back = parse_activity_document(serialize_activity_document(*document));
    if (!back || *back != *document) std::abort();
  }
  auto transfers = parse_activity(text);
  if (!transfers) return 0;
  const std::string written = serialize_activity(*transfers);
  auto back = parse_activity(written);
  if (!back || *back != *transfers) std::abort();
  if (serialize_activity(*back) != written) std::abort();
  return 0;
}
