#include "support/endless_input.h"

// The launcher is a program with a window of its own: started from the test, as from the desktop,
// it has no standard input to hand on, and the agent's can only be what the launcher gives it.
struct EndlessInput::Impl {};

EndlessInput::EndlessInput() : impl_(std::make_unique<Impl>()) {}

EndlessInput::~EndlessInput() = default;
