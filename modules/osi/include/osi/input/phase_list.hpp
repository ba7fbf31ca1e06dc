#pragma once

// The phase changes a context requests, in push order. A context rarely holds more than a
// few, so they live inside the context; only longer lists reach the heap. Contexts are
// copied for every subscriber, and this keeps a copy free of allocations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "osi/input/input_phase.hpp"

namespace osi {

struct PhaseEntry {
    InputPhase phase;
    bool silent; // changes the phase without firing the phase event
};

class PhaseList {
public:
    static constexpr std::size_t inline_capacity = 6;

    class const_iterator {
    public:
        const_iterator(const PhaseList* list, std::size_t index) : list_(list), index_(index) {}
        const PhaseEntry& operator*() const { return (*list_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const PhaseList* list_;
        std::size_t index_;
    };

    void push_back(PhaseEntry entry)
    {
        if (size_ < inline_capacity)
            inline_[size_] = entry;
        else
            overflow_.push_back(entry);
        ++size_;
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const PhaseEntry& operator[](std::size_t i) const
    {
        return i < inline_capacity ? inline_[i] : overflow_[i - inline_capacity];
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    std::array<PhaseEntry, inline_capacity> inline_{};
    std::size_t size_ = 0;
    std::vector<PhaseEntry> overflow_;
};

} // namespace osi
