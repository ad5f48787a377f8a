/*
 * Keeps one atomic flag per message, fixed at construction. ShouldPost sets the flag by exchange,
 * so only the caller that finds it clear gets true. PostFailed and Handling clear it, and messages
 * outside the set are always posted.
 */
#include "coalesced_posts.h"

namespace kivo::ui {

CCoalescedPosts::CCoalescedPosts(std::initializer_list<unsigned> messages) {
    for (unsigned message : messages) pending_[message] = false;
}

bool CCoalescedPosts::ShouldPost(unsigned message) {
    auto it = pending_.find(message);
    return it == pending_.end() || !it->second.exchange(true);
}

void CCoalescedPosts::PostFailed(unsigned message) {
    auto it = pending_.find(message);
    if (it != pending_.end()) it->second = false;
}

void CCoalescedPosts::Handling(unsigned message) { PostFailed(message); }

}  // namespace kivo::ui
