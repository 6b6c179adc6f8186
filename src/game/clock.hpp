// The clock the game's timing reads: the steady clock, or one a test moves by hand.
#pragma once

#include <chrono>
#include <functional>

namespace quillane {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace quillane
