#pragma once
// Wakes a waiting thread when drives may have come or gone: the mount table
// changed, or a block device was removed or changed its medium. What the
// drives hold is for the caller to look at again; this only says when. One
// implementation per platform; where a source is missing, or the system has
// none, a wait simply lasts its whole time.

#include <chrono>
#include <memory>

namespace tollvane::platform {

struct MountEventSources {
  bool mount_table = true;
  bool block_devices = true;
};

class MountEvents {
 public:
  // Opens those of `sources` this system offers; one that cannot be opened is
  // left out, never an error.
  explicit MountEvents(MountEventSources sources = {});
  ~MountEvents();
  MountEvents(const MountEvents&) = delete;
  MountEvents& operator=(const MountEvents&) = delete;

  // Whether any source is open.
  [[nodiscard]] bool listening() const noexcept;

  // True as soon as an event arrives (one that arrived since the previous
  // wait counts), false once `limit` has passed without one. Every event
  // pending is consumed, so a burst ends one wait, and two waits never end on
  // events less than 20 ms apart.
  bool wait(std::chrono::milliseconds limit);

 private:
  struct Sources;
  std::unique_ptr<Sources> sources_;
};

}  // namespace tollvane::platform
