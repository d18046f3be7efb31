#pragma once
// `ruvix --dpg --jobs=N a b c …`: up to N sources encoded at once. The encoder
// keeps its settings process-wide, so each source runs in
// a ruvix of its own (`ruvix --dpg SOURCE`), started in command-line order as
// earlier ones end. Each child's log is kept and printed in one piece when it
// ends; the parent shows the progress of the whole job.

#include "core/Source.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ParallelJobs {

// How long the children get to stop their tools and remove their files after
// an interrupt before they are killed.
inline constexpr std::chrono::seconds kGrace{10};

// The number of jobs that the value of --jobs= asks for: a whole number from 1
// up, or "auto" for autoJobs(hardwareThreads). None for anything else.
std::optional<int> parse(const std::string& value, unsigned hardwareThreads);
// The jobs that keep that many hardware threads busy without crowding them:
// as many as the sources' measured core use fills, at least one.
int autoJobs(unsigned hardwareThreads);

// The hardware threads this process may run on: those of its CPU affinity
// (taskset, a container's share), else all the machine has.
unsigned usableThreads();

// Encodes the sources to DPG, up to `jobs` at once. Returns the exit status: 0
// when every source was encoded, 1 when one failed (its log says why), and
// after an interrupt 0 with Interrupts::caught() set (the caller ends the job
// the usual way). Never throws once a child runs.
int encode(const std::vector<Source>& sources, int jobs);

}  // namespace ParallelJobs
