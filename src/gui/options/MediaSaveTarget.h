#pragma once
// What the Save and Cancel buttons of the per-media pages talk to: the
// per-media settings window implements it.

class MediaSaveTarget {
public:
    virtual ~MediaSaveTarget() = default;
    // "Save" on any per-media page: every page copies its controls, the
    // source's configuration file is written and the window closes.
    virtual void saveMediaSettings() = 0;
    // "Cancel": the window closes and nothing is saved.
    virtual void cancelMediaSettings() = 0;
};
