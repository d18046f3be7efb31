#pragma once
// SIGINT, SIGTERM and SIGHUP to the window (a logout sends them): the running
// batch or preview takes the abort path as if Abort had been pressed (its
// tools stopped, its temporary and hidden files removed, nothing published),
// open dialogs are cancelled, the settings the window shows are saved, and
// the process ends with 128 + the signal's number.

namespace WindowInterrupts {

// Catches the signals from now on and looks for them while the event loops
// run (the main one and every nested one).
void install();

}  // namespace WindowInterrupts
