/*
 * Gives CSyncObject's destructor its single, defaulted out-of-line definition.
 */
#include "ZULCore/sync_object.h"

CSyncObject::~CSyncObject() = default;
