#pragma once
// Source clips for the encoding tests, each made by ffmpeg when a test first
// asks for it (every test may run in a process of its own).

#include "common/TestEnv.h"

#include <string>

namespace e2e {

class Clips {
public:
    // The path of the clip `name` (stereo.mkv, wide.mkv, portrait.mkv,
    // mono.mp4, surround.mkv, dvd.vob, long.mkv, red.png).
    std::string operator[](const std::string& name);

private:
    testenv::TempDir dir_;
};

}  // namespace e2e
