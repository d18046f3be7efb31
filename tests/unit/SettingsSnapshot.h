#pragma once
// Keeps every setting of Globals while it lives and puts them back at
// destruction, so a test may change them freely.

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
    }
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

private:
    std::vector<Globals::SettingValue> values_;
};
