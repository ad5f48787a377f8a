#include "block_pool.h"

#include <new>

namespace zul_ud {

BlockPool::BlockPool() {
    // Pages are only touched when a block is used, so idle memory stays virtual.
    blocks_ = static_cast<DataBlock*>(::operator new(sizeof(DataBlock) * kBlockPoolSize, std::nothrow));
    if (!blocks_) {
        for (bool& u : used_) u = true;  // no pool: every block comes from the heap
        lowestFree_ = kBlockPoolSize;
    }
}

BlockPool::~BlockPool() { ::operator delete(blocks_); }

bool BlockPool::Owns(const DataBlock* b) const {
    return blocks_ && b >= blocks_ && b < blocks_ + kBlockPoolSize;
}

DataBlock* BlockPool::Take() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lowestFree_ < kBlockPoolSize) {
            int index = lowestFree_;
            used_[index] = true;
            int next = index + 1;
            while (next < kBlockPoolSize && used_[next]) ++next;
            lowestFree_ = next;
            DataBlock* b = &blocks_[index];
            b->count = 0;
            return b;
        }
    }
    DataBlock* b = static_cast<DataBlock*>(::operator new(sizeof(DataBlock), std::nothrow));
    if (b) b->count = 0;
    return b;
}

void BlockPool::Return(DataBlock* block) {
    if (!block) return;
    if (Owns(block)) {
        std::lock_guard<std::mutex> lock(mutex_);
        int index = static_cast<int>(block - blocks_);
        used_[index] = false;
        if (index < lowestFree_) lowestFree_ = index;
        return;
    }
    ::operator delete(block);
}

int BlockPool::UsedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    if (blocks_)
        for (bool u : used_) n += u ? 1 : 0;
    return n;
}

BlockPool& Pool() {
    static BlockPool pool;
    return pool;
}

}  // namespace zul_ud
