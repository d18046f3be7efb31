#pragma once
// Keeps the temporary-file names of Globals while it lives and puts them back
// at destruction, so a test may change them freely.

#include "core/Globals.h"

#include <string>
#include <vector>

class TemporaryNames {
public:
    TemporaryNames()
    {
        for (std::string* name : names())
            kept_.push_back(*name);
    }
    ~TemporaryNames()
    {
        std::size_t i = 0;
        for (std::string* name : names())
            *name = kept_[i++];
    }
    TemporaryNames(const TemporaryNames&) = delete;
    TemporaryNames& operator=(const TemporaryNames&) = delete;

private:
    static std::vector<std::string*> names()
    {
        using namespace Globals;
        return {&TMP_AUDIO, &TMP_FIFO,  &TMP_VIDEO, &TMP_HEADER,   &TMP_GOP,
                &TMP_STAT,  &TMP_THUMB, &TMP_SHOT,  &TMP_DIVX2PASS};
    }
    std::vector<std::string> kept_;
};
