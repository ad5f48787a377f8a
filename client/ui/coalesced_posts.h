#pragma once
// Posted messages whose handlers take everything queued so far (the added nodes, the
// finished downloads, the state of the transfers): one on its way answers for every later
// one until its handler runs, so a burst of notes from the request layer's threads wakes the
// UI thread once instead of once per note. The effect is the same: the first handler already
// took what the later ones would have found.

#include <atomic>
#include <initializer_list>
#include <map>

namespace kivo::ui {

class CCoalescedPosts {
public:
    explicit CCoalescedPosts(std::initializer_list<unsigned> messages);

    // Any thread: true when `message` needs posting now; false when it is not one of these
    // or one is already on its way.
    bool ShouldPost(unsigned message);
    // Any thread, when a post failed: the next one goes out.
    void PostFailed(unsigned message);
    // UI thread, first thing in the handler: a post after this goes out again.
    void Handling(unsigned message);

private:
    std::map<unsigned, std::atomic<bool>> pending_;  // keys fixed at construction
};

}  // namespace kivo::ui
