#include "platform/Window.h"

namespace platform {

// The terminal face is not built yet; callers fall back to plain output.
std::unique_ptr<IWindow> MakeTerminalWindow() { return nullptr; }

}  // namespace platform
