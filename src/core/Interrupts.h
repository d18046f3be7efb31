#pragma once
// SIGINT, SIGTERM and SIGHUP during a command-line job: instead of ending the
// process on the spot (leaving tools running and temporary files behind), the
// signal is remembered, every running tool is stopped and the job takes its
// abort path. SIGPIPE is ignored: a closed output pipe is no reason to leave a
// half-written file behind.

#include <chrono>

namespace Interrupts {

// What a second signal does to the children still running: kill them at once
// (tools), or send them SIGTERM again (children that clean up after
// themselves, and kill their own tools at once when told twice).
enum class SecondSignal { Kill, Forward };

// Catches the three signals from now on. After a signal every running child
// process gets SIGTERM, and SIGKILL once `grace` has passed (or at the next
// signal, with SecondSignal::Kill). Safe to call more than once: the first
// call sets the grace period and the second signal's meaning.
void install(std::chrono::milliseconds grace = std::chrono::seconds(2), SecondSignal second = SecondSignal::Kill);

// The signal caught since install(), 0 when none.
int caught();

// The conventional exit status of a process ended by the caught signal:
// 128 + its number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int exitStatus();

}  // namespace Interrupts
