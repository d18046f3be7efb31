#pragma once
// Keeps every setting and temporary-file name of Globals while it lives and
// puts them back at destruction, so a test may change them freely.

#include "core/Globals.h"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

class SettingsSnapshot {
public:
    SettingsSnapshot()
    {
        for (const Globals::Setting& s : Globals::settings())
            values_.push_back(std::visit([](auto* p) -> Globals::SettingValue { return *p; }, s.variable));
        for (std::string* name : names())
            tmp_.push_back(*name);
    }
    ~SettingsSnapshot()
    {
        std::size_t i = 0;
        for (const Globals::Setting& s : Globals::settings()) {
            std::visit(
                [&](auto* p) { *p = std::get<std::remove_reference_t<decltype(*p)>>(values_[i]); },
                s.variable);
            ++i;
        }
        i = 0;
        for (std::string* name : names())
            *name = tmp_[i++];
    }
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

private:
    static std::vector<std::string*> names()
    {
        using namespace Globals;
        return {&TMP_AUDIO, &TMP_FIFO,  &TMP_VIDEO, &TMP_HEADER,   &TMP_GOP,
                &TMP_STAT,  &TMP_THUMB, &TMP_SHOT,  &TMP_DIVX2PASS};
    }
    std::vector<Globals::SettingValue> values_;
    std::vector<std::string> tmp_;
};
