#pragma once
// The one prepared transfer awaiting confirmation. Its fields arrive with the
// send review; until then nothing can be prepared.

namespace tollvane::send {

struct PendingSend {};

}  // namespace tollvane::send
