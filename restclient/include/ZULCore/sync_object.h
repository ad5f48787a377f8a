#pragma once
// Common base of the library's lock wrappers.

#include "ZULCore/zulcore_export.h"

class ZULCORE_API CSyncObject {
public:
    CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual ~CSyncObject();

    // Waits until the object is owned; returns true.
    virtual bool Lock() = 0;
    // Takes the object only when that needs no wait; returns whether it was taken.
    virtual bool TryLock() = 0;
    // Gives the object back; returns true.
    virtual bool Unlock() = 0;
};
