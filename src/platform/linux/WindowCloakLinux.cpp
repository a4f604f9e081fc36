/*
 * Window cloaking has no Linux form, so the call always returns false and changes nothing.
 */
#include "platform/WindowCloak.h"

namespace platform {

bool SetWindowCloaked(std::uintptr_t, bool) { return false; }

} // namespace platform
