/*
 * A copy of a WorkSpaceElement takes every descriptive field and the root path id, but never the
 * file tree: the copy constructor leaves `files` default-constructed and assignment resets it to
 * an empty CZULFiles.
 */
#include "VQKernel/workspaceelement.h"

WorkSpaceElement::WorkSpaceElement() = default;
WorkSpaceElement::~WorkSpaceElement() = default;

WorkSpaceElement::WorkSpaceElement(const WorkSpaceElement& other)
    : id(other.id),
      name(other.name),
      type(other.type),
      description(other.description),
      logoUrl(other.logoUrl),
      status(other.status),
      memberCount(other.memberCount),
      creator(other.creator),
      createTime(other.createTime),
      quota(other.quota),
      rootPathId(other.rootPathId) {}

WorkSpaceElement& WorkSpaceElement::operator=(const WorkSpaceElement& other) {
    // Self-assignment returns at once, which also keeps the element's own file tree from being
    // reset.
    if (this == &other) return *this;
    id = other.id;
    name = other.name;
    type = other.type;
    description = other.description;
    logoUrl = other.logoUrl;
    status = other.status;
    memberCount = other.memberCount;
    creator = other.creator;
    createTime = other.createTime;
    quota = other.quota;
    rootPathId = other.rootPathId;
    files = CZULFiles();  // a copy never shares or carries the file tree
    return *this;
}
