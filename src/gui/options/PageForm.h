#pragma once
// Which form of an option page is built: the page of the main window, which
// edits the global settings, or the page of the per-media settings window,
// which edits the settings of one source and carries the Save/Cancel strip.

enum class PageForm { Global, PerMedia };
