#pragma once
// Transfer buffers: 32 blocks of 1 MiB allocated together, shared by all workers,
// with the heap as overflow.

#include <cstdint>
#include <mutex>

#include "common.h"

namespace zul_ud {

struct DataBlock {
    uint32_t count = 0;  // bytes held
    char data[kBlockSize];
};

class BlockPool {
public:
    BlockPool();
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // The lowest free pool block, else a heap block; null when neither can be had.
    DataBlock* Take();
    // Marks a pool block free, frees a heap block. Null is ignored.
    void Return(DataBlock* block);

    int UsedCount();                 // pool blocks in use (tests)
    bool Owns(const DataBlock* b) const;

private:
    std::mutex mutex_;
    DataBlock* blocks_ = nullptr;    // kBlockPoolSize blocks in one allocation
    bool used_[kBlockPoolSize] = {};
    int lowestFree_ = 0;
};

// The process-wide pool (constructed when the library is loaded).
BlockPool& Pool();

}  // namespace zul_ud
