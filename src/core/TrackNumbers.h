#pragma once
// Track numbers as a user reads and types them. The settings keep the
// player's own numbers (-vid, -aid, -sid), which count from 0 for each kind of
// track; everything a user sees (Media Info, the pages' track fields, the
// messages) counts from 1, the first track of a kind being track 1.

namespace TrackNumbers {

// The number a user sees for the player's track number.
constexpr int shown(int playerNumber)
{
    return playerNumber + 1;
}

// The player's track number for the one a user typed.
constexpr int stored(int shownNumber)
{
    return shownNumber - 1;
}

}  // namespace TrackNumbers
