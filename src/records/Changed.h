#pragma once

// The two change flags of articles and support files.
struct Changed
{
    bool needsSaving = false;     // the store does not yet hold the edits in memory
    bool needsPublishing = false; // the published form on the server is out of date
    // Counts the edits: a background task compares it with the count it started from, so it
    // clears needsPublishing only when nothing was edited after it took its copy.
    unsigned edits = 0;

    void setBoth()
    {
        needsSaving = true;
        markForPublishing();
    }
    void markForPublishing()
    {
        needsPublishing = true;
        ++edits;
    }
    // The flags only; the edit count is bookkeeping.
    friend bool operator==(const Changed& a, const Changed& b)
    {
        return a.needsSaving == b.needsSaving && a.needsPublishing == b.needsPublishing;
    }
};
