#pragma once

// The two change flags of articles and support files.
struct Changed
{
    bool needsSaving = false;     // the store does not yet hold the edits in memory
    bool needsPublishing = false; // the published form on the server is out of date

    void setBoth()
    {
        needsSaving = true;
        needsPublishing = true;
    }
    friend bool operator==(const Changed& a, const Changed& b)
    {
        return a.needsSaving == b.needsSaving && a.needsPublishing == b.needsPublishing;
    }
};
